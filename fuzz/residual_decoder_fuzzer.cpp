// Fuzz target 2: one residual pass on a section in a memory stream.
#include "fuzz/targets/residual_decoder_target.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = kelp::fuzz::runResidualDecoder(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "residual decoder: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
