/*
 * Lists the regular files directly inside a target's two input folders and reads any such file
 * whole into bytes, so a test can replay them one by one.
 */
#include "tests/support/fuzz_inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace fs = std::filesystem;

std::vector<fs::path> fuzzInputsOf(const fs::path& fuzzFolder, const std::string& target) {
  std::vector<fs::path> inputs;
  for (const char* folder : {"corpus", "crashers"}) {
    const fs::path directory = fuzzFolder / folder / target;
    std::error_code error;
    // A folder that does not exist adds nothing, and the error code keeps this check from
    // throwing.
    if (!fs::is_directory(directory, error)) continue;
    for (const auto& entry : fs::directory_iterator(directory))
      if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  // directory_iterator gives no fixed order; sorting makes every replay run alike.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::vector<std::uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace testsupport
