// The allocation-failure sweep: for one decode of each level, and for
// GetFileInfo, the k-th allocation of the plug-in (operator new through
// platform::allocate, VirtualAlloc through platform::virtualAllocate) fails
// for every k in turn; then the host's allocBitmap answers null, and the
// host's list needs a realloc that its heap refuses. Each time the host
// stand-in checks the result code, freeBitmap, the list and that nothing of
// the plug-in's is left allocated.
#include "tests/unit/robustness_pictures.h"

#include <gtest/gtest.h>

#include <iostream>

// The list that cannot grow asks realloc for 4 GB, which a heap refuses with
// null; the sanitizer's heap must do the same instead of reporting it.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using kelp::fuzz::CallOptions;
using kelp::fuzz::HostStandIn;
using robustness::callOnce;
using robustness::codeText;
namespace fz = kelp::fuzz;

enum class Picture { overview, base, sixteenBase };

const std::vector<std::uint8_t>& fileOf(Picture picture, std::uint8_t orientation) {
  static std::vector<std::uint8_t> turned[3][4];
  const std::vector<std::uint8_t>& original = picture == Picture::overview ? robustness::overviewFile()
                                              : picture == Picture::base   ? robustness::basePicture()
                                                                           : robustness::sixteenBasePicture().file;
  std::vector<std::uint8_t>& copy = turned[static_cast<int>(picture)][orientation];
  if (copy.empty()) {
    copy = original;
    copy[3586] = orientation;
  }
  return copy;
}

struct SweepCase {
  const char* name;
  Picture picture;
  HostStandIn::Call call;
  int level;  // decoded through LoadImageThumbnail's nearest-size choice
  std::uint8_t orientation;
  std::uint8_t flags;
};

std::ostream& operator<<(std::ostream& out, const SweepCase& sweep) { return out << sweep.name; }

const SweepCase sweepCases[] = {
    {"GetFileInfo", Picture::base, HostStandIn::getFileInfoCall, 0, 0, 0},
    {"Overview", Picture::overview, HostStandIn::loadImageDataCall, 0, 3, fz::withProgress},
    {"Base16", Picture::base, HostStandIn::loadImageThumbnailCall, 1, 0, fz::withProgress},
    {"Base4Turned32Bit", Picture::base, HostStandIn::loadImageThumbnailCall, 2, 1, fz::wants32Bit},
    {"BaseTurned", Picture::base, HostStandIn::loadImageDataCall, 3, 3, fz::withProgress | fz::nullRequest},
    {"FourBaseTurned", Picture::sixteenBase, HostStandIn::loadImageThumbnailCall, 4, 1, fz::withProgress},
    {"SixteenBase32Bit", Picture::sixteenBase, HostStandIn::loadImageThumbnailCall, 5, 0,
     fz::withProgress | fz::wants32Bit},
    {"SixtyFourBaseTurned", Picture::sixteenBase, HostStandIn::loadImageThumbnailCall, 6, 3, 0},
};

class AllocationSweep : public testing::TestWithParam<SweepCase> {
 protected:
  CallOptions options() const {
    const SweepCase& sweep = GetParam();
    CallOptions result = robustness::thumbnailOf(sweep.level, sweep.flags);
    if (sweep.call != HostStandIn::loadImageThumbnailCall) result.flags &= static_cast<std::uint8_t>(~fz::withThumbSize);
    return result;
  }
  const std::vector<std::uint8_t>& file() const { return fileOf(GetParam().picture, GetParam().orientation); }

  static long pointsSwept;
};

long AllocationSweep::pointsSwept = 0;

TEST_P(AllocationSweep, EveryFailedAllocationEndsTheCallCleanly) {
  const SweepCase& sweep = GetParam();
  const robustness::Outcome clean = callOnce(file(), options(), sweep.call);
  ASSERT_EQ(clean.fault, "");
  ASSERT_EQ(codeText(clean.result), "RCOK");
  ASSERT_GT(clean.allocations, 0);

  int turnFailures = 0;
  for (long k = 1; k <= clean.allocations; ++k) {
    const robustness::Outcome failed = callOnce(file(), options(), sweep.call, static_cast<std::uint32_t>(k));
    EXPECT_EQ(failed.fault, "") << "allocation " << k << " of " << clean.allocations;
    // Only the VirtualAlloc of the turn's block may answer IERR; everything else is OMEM.
    const std::string code = codeText(failed.result);
    EXPECT_TRUE(code == "OMEM" || (code == "IERR" && sweep.orientation % 2 == 1))
        << "allocation " << k << " of " << clean.allocations << " gave " << code;
    if (code == "IERR") ++turnFailures;
  }
  EXPECT_EQ(turnFailures, sweep.orientation % 2 == 1 ? 1 : 0) << "one of the allocations is the turn's block";
  pointsSwept += clean.allocations;
  std::cout << "[ sweep    ] " << sweep.name << ": " << clean.allocations << " allocation points, "
            << pointsSwept << " so far\n";
}

TEST_P(AllocationSweep, RefusedBitmapIsOutOfMemoryAndFreedAsNull) {
  if (GetParam().call == HostStandIn::getFileInfoCall) GTEST_SKIP() << "GetFileInfo asks for no bitmap";
  const robustness::Outcome refused = callOnce(file(), options(), GetParam().call, 0, /*refuseBitmap=*/true);
  EXPECT_EQ(refused.fault, "");  // the stand-in checks freeBitmap(null), exactly once
  EXPECT_TRUE(refused.reachedBitmap);
  EXPECT_EQ(codeText(refused.result), "OMEM");
}

TEST_P(AllocationSweep, HostListGrowsByItsStepOrStaysIntact) {
  if (GetParam().call == HostStandIn::getFileInfoCall) GTEST_SKIP() << "GetFileInfo appends nothing";
  CallOptions full = options();
  full.flags |= fz::fullImageList;
  const robustness::Outcome grown = callOnce(file(), full, GetParam().call);
  EXPECT_EQ(grown.fault, "");  // the stand-in checks the growth by exactly growStep
  EXPECT_EQ(codeText(grown.result), "RCOK");

  full.flags |= fz::listCannotGrow;
  const robustness::Outcome refused = callOnce(file(), full, GetParam().call);
  EXPECT_EQ(refused.fault, "");  // list untouched, bitmap given back, record released
  EXPECT_EQ(codeText(refused.result), "OMEM");
}

INSTANTIATE_TEST_SUITE_P(EachLevel, AllocationSweep, testing::ValuesIn(sweepCases),
                         [](const testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

}  // namespace
