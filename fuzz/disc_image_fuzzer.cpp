// Fuzz target 4: the disc-image reader (cue sheets, sector framing, ISO 9660,
// sessions).
#include "fuzz/disc_target/disc_image_target.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string fault = kelp::fuzz::runDiscImage(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "disc image: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
