// Fuzz target 3: the streams and the information probe.
#include "fuzz/targets/stream_probe_target.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made on the first input and reused for the rest; the process id in the name gives fuzzers
  // running side by side a scratch path each.
  static const std::string scratch = "/tmp/kelp-fuzz-stream-" + std::to_string(getpid()) + ".pcd";
  std::string fault = kelp::fuzz::runStreamProbe(data, size, scratch.c_str());
  if (!fault.empty()) {
    std::fprintf(stderr, "streams: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
