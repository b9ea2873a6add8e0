// Fuzz target 5: the host's reader of a picture's information sector.
#include "fuzz/host_target/picture_information_target.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = kelp::fuzz::runPictureInformation(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "picture information: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
