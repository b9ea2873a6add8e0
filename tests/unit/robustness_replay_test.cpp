// Every seed of the fuzz corpora and every input that once broke a fuzz
// target, run again through the targets' own bodies: the host stand-in over
// the exports, one residual pass, the stream scripts with the probe.
#include "fuzz/targets/plugin_exports_target.h"
#include "fuzz/targets/residual_decoder_target.h"
#include "fuzz/targets/stream_probe_target.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The stand-in's host list that cannot grow asks realloc for 4 GB, which the
// heap must refuse with null, as every heap does, instead of reporting it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;

struct ReplayCase {
  const char* target;
  std::size_t fewestSeeds;  // the corpus kept in the repository has at least these
};

class Replay : public testing::TestWithParam<ReplayCase> {
 protected:
  std::string run(const std::vector<std::uint8_t>& input) {
    const std::string target = GetParam().target;
    if (target == "plugin_exports") return kelp::fuzz::runPluginExports(input.data(), input.size(), scratch.path());
    if (target == "residual_decoder") return kelp::fuzz::runResidualDecoder(input.data(), input.size());
    return kelp::fuzz::runStreamProbe(input.data(), input.size(), scratch.path());
  }

  kelp_test::TempFile scratch;
};

// An input that hangs the target is ended by the test's time limit in CTest;
// how fast the slowest input runs is what tools/fuzz.sh reports.
TEST_P(Replay, EveryInputKeepsTheTargetsRules) {
  const std::vector<fs::path> inputs = testsupport::fuzzInputsOf(KELP_FUZZ_DIR, GetParam().target);
  ASSERT_GE(inputs.size(), GetParam().fewestSeeds) << "the corpus of " << GetParam().target << " is missing";
  for (const fs::path& path : inputs) EXPECT_EQ(run(testsupport::fileBytes(path)), "") << path.string();
}

INSTANTIATE_TEST_SUITE_P(FuzzCorpora, Replay,
                         testing::Values(ReplayCase{"plugin_exports", 10}, ReplayCase{"residual_decoder", 10},
                                         ReplayCase{"stream_probe", 5}),
                         [](const testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.target); });

}  // namespace
