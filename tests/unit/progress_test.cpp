#include "plugin/progress.h"

#include <gtest/gtest.h>

namespace {

struct StepCase {
  std::uint32_t pixels;
  std::uint32_t step;
};

TEST(ProgressStep, SmallPicturesGetNoReportsAndTheThresholdsAreExact) {
  const StepCase cases[] = {
      {0, 0},       {89999, 0},   {90000, 0},  // exactly 90000: sqrt(0) gives no parts
      {98304, 0},                              // 384 x 256
      {139382, 0},                             // 0.009 x sqrt(49382) is just below 2
      {139383, 2},  {393216, 4}, {1572864, 10}, {6291456, 22}, {25165824, 45},
      {0xFFFFFFFFu, 589},  // the largest count: the subtraction is done in 64 bits
  };
  for (const StepCase& c : cases) EXPECT_EQ(kelp::progressStep(c.pixels), c.step) << c.pixels << " pixels";
}

struct IntervalCase {
  std::uint32_t width, height, interval;
};

TEST(ProgressInterval, RowsBetweenReportsForEveryLevel) {
  const IntervalCase cases[] = {
      {96, 64, 0},    {192, 128, 0},  {384, 256, 0},   {768, 512, 128},
      {1536, 1024, 102}, {3072, 2048, 93}, {6144, 4096, 91},
      {0, 4096, 0},   // no width, nothing to divide by
      {1000, 1000, 125},  // step 8
      {3001, 100, 25},    // step 4; 300100 / 4 = 75025, / 3001 = 25
  };
  for (const IntervalCase& c : cases)
    EXPECT_EQ(kelp::progressInterval(c.width, c.height), c.interval) << c.width << " x " << c.height;
}

TEST(ProgressInterval, WorksOnTheThirtyTwoBitPixelCount) {
  // 65536 x 65540 wraps to 262144 pixels: step 3, 262144 / 3 / 65536 = 1 row,
  // not the 21846 rows that height / step would give.
  EXPECT_EQ(kelp::progressInterval(65536, 65540), 1u);
}

TEST(ProgressInfo, StartsAsAStartReportWithTheHostsValue) {
  kelp::ProgressInfo info(512, 0xCAFEF00D, "loading...");
  EXPECT_EQ(info.total, 512u);
  EXPECT_EQ(info.current, -1);
  EXPECT_EQ(info.userValue, 0xCAFEF00Du);
  EXPECT_EQ(info.flag, 1);
  EXPECT_STREQ(info.text.data, "loading...");
  EXPECT_EQ(info.text.count, 11u);
}

}  // namespace
