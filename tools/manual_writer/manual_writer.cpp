// manual_writer: writes kelp's manual page and its bash completion from the
// command and option tables, at build time.
//   manual_writer VERSION MANUAL_PAGE COMPLETION_FILE
#include "tools/manual_writer/bash_completion.h"
#include "tools/manual_writer/manual_page.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) std::fprintf(stderr, "manual_writer: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: manual_writer VERSION MANUAL_PAGE COMPLETION_FILE\n");
    return 2;
  }
  std::ostringstream page, completion;
  manual::writeManualPage(page, argv[1]);
  manual::writeBashCompletion(completion);
  return writeFile(argv[2], page.str()) && writeFile(argv[3], completion.str()) ? 0 : 1;
}
