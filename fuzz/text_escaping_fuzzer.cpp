// Fuzz target 6: the host's escaping of text for the terminal and for JSON.
#include "fuzz/host_target/text_escaping_target.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = kelp::fuzz::runTextEscaping(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "text escaping: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
