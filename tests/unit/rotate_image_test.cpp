/*
 * Checks the turning of pictures by right angles, from choosing and normalising the angle, through
 * row lengths in bytes, to the turned pixels themselves. The pixel tests go through one helper
 * that turns a buffer and copies the result out, and compare that copy with a hand-worked example
 * or with a reference turn. The memory tests compare the count of outstanding blocks before and
 * after, so a turn that fails and one that succeeds must both leave nothing behind.
 */
#include "image/rotate_image.h"

#include "platform/fault_injection.h"
#include "tests/support/reference_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Copies out as many bytes as went in, so the rows must need no padding either before or after the
// turn: 3 x 2 at 32 bits gives rows of 12 and then 8 bytes, 24 in total both ways.
std::vector<std::uint8_t> rotate(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height,
                                 int bitsPerPixel, int angle) {
  glib::RotateImage rotation;
  glib::VirtualBlock turned;
  std::int32_t newWidth = 0, newHeight = 0;
  EXPECT_TRUE(
      rotation.rotateRightAngle(angle, pixels.data(), width, height, bitsPerPixel, true, turned, newWidth, newHeight));
  EXPECT_EQ(newWidth, height);
  EXPECT_EQ(newHeight, width);
  if (turned.get() == nullptr) return {};
  // The copy is made while `turned` still owns its block, which is gone once this function
  // returns.
  return std::vector<std::uint8_t>(turned.get(), turned.get() + pixels.size());
}

TEST(UprightAngle, OnlyPicturesOnTheirSideAreTurned) {
  EXPECT_EQ(glib::uprightAngle(0), 0.0);
  EXPECT_EQ(glib::uprightAngle(1), -90.0);
  EXPECT_EQ(glib::uprightAngle(2), 0.0);
  EXPECT_EQ(glib::uprightAngle(3), 90.0);
  // Whole turns are added or removed until the angle lies in 0 to 359, and a fraction is dropped:
  // -450 + 720 = 270, and 359.9 gives 359.
  const std::pair<double, int> normalised[] = {{-90.0, 270}, {90.0, 90}, {450.0, 90}, {-450.0, 270}, {359.9, 359}, {720.0, 0}};
  for (const auto& [angle, degrees] : normalised) EXPECT_EQ(glib::normalisedDegrees(angle), degrees) << angle;
}

TEST(RowStride, AlignedRowsRoundUpToWords) {
  EXPECT_EQ(glib::rowStride(768, 24, true), 2304u);
  EXPECT_EQ(glib::rowStride(3, 24, true), 12u);  // 9 bytes, padded to 12
  EXPECT_EQ(glib::rowStride(3, 24, false), 9u);
  // Five pixels of 1 bit need one byte, which alignment pads to 4.
  EXPECT_EQ(glib::rowStride(5, 1, true), 4u);
  EXPECT_EQ(glib::rowStride(5, 1, false), 1u);
  EXPECT_EQ(glib::rowStride(512, 32, true), 2048u);
}

TEST(RotateRightAngle, ThreeByTwoExample) {
  // Pixels a..f of 4 bytes each; in the 32-bit case the fourth byte travels along.
  std::vector<std::uint8_t> pixels;
  for (std::uint8_t p = 'a'; p <= 'f'; ++p) pixels.insert(pixels.end(), {p, p, p, static_cast<std::uint8_t>(p + 100)});
  auto letters = [](const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 4) text += static_cast<char>(bytes[i]);
    return text;
  };
  const std::vector<std::uint8_t> clockwise = rotate(pixels, 3, 2, 32, 90);
  const std::vector<std::uint8_t> counterClockwise = rotate(pixels, 3, 2, 32, 270);
  // The source rows are abc and def. Clockwise, each new row is a source column read upwards, da,
  // eb, fc; counter-clockwise, the columns come from the right and are read downwards, cf, be, ad.
  EXPECT_EQ(letters(clockwise), "daebfc");
  EXPECT_EQ(letters(counterClockwise), "cfbead");
  for (std::size_t i = 0; i < clockwise.size(); i += 4) EXPECT_EQ(clockwise[i + 3], clockwise[i] + 100);
}

TEST(RotateRightAngle, BasePictureAtBothDepthsMatchesTheTurnByCoordinates) {
  std::mt19937 random(9);
  for (int bitsPerPixel : {24, 32}) {
    const int bytes = bitsPerPixel / 8;
    std::vector<std::uint8_t> pixels(768 * 512 * bytes);
    for (auto& b : pixels) b = static_cast<std::uint8_t>(random());
    for (int angle : {90, 270}) {
      const std::vector<std::uint8_t> turned = rotate(pixels, 768, 512, bitsPerPixel, angle);
      EXPECT_EQ(turned, reference::turned(pixels, 768, 512, bytes, angle)) << bitsPerPixel << " bits, " << angle;
      // Row 0 of the 512 x 768 result: source column 0 read from row 511 up
      // (90), or source column 767 read from row 0 down (270).
      for (int j = 0; j < 512; ++j) {
        const int sourceRow = angle == 90 ? 511 - j : j;
        const int sourceColumn = angle == 90 ? 0 : 767;
        ASSERT_EQ(0, std::memcmp(&turned[j * bytes], &pixels[(sourceRow * 768 + sourceColumn) * bytes], bytes));
      }
    }
  }
}

TEST(RotateRightAngle, NoMemoryForTheTurnedCopy) {
  const long before = platform::faults::outstandingBlocks();
  std::vector<std::uint8_t> pixels(96 * 64 * 3, 1);
  glib::RotateImage rotation;
  glib::VirtualBlock turned;
  std::int32_t newWidth = 0, newHeight = 0;
  // Armed after the pixels exist and reset right after the call, so that the failure meets the
  // turn alone. The check between is an EXPECT, so the reset is reached even if it fails.
  platform::faults::failAfter(0);
  EXPECT_FALSE(rotation.rotateRightAngle(90, pixels.data(), 96, 64, 24, true, turned, newWidth, newHeight));
  platform::faults::reset();
  EXPECT_EQ(turned.get(), nullptr);
  // The swapped size is reported even though the turn failed.
  EXPECT_EQ(newWidth, 64);
  EXPECT_EQ(newHeight, 96);
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

TEST(RotateRightAngle, TheTurnedCopyIsReleasedWithItsGuard) {
  const long before = platform::faults::outstandingBlocks();
  {
    std::vector<std::uint8_t> pixels(96 * 64 * 4, 1);
    EXPECT_EQ(rotate(pixels, 96, 64, 32, 270).size(), pixels.size());
  }
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

}  // namespace
