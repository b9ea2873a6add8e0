// Fuzz target 1: the whole plug-in through its exports, from memory or from
// a file path.
#include "fuzz/targets/plugin_exports_target.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// A host list that cannot grow makes append ask realloc for 4 GB, which the
// heap must refuse with null rather than report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Removed when the fuzzer ends.
  static const struct ScratchFile {
    std::string path = "/tmp/kelp-fuzz-plugin-" + std::to_string(getpid()) + ".pcd";
    ~ScratchFile() { std::remove(path.c_str()); }
  } scratch;
  std::string fault = kelp::fuzz::runPluginExports(data, size, scratch.path.c_str());
  if (!fault.empty()) {
    std::fprintf(stderr, "plug-in exports: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
