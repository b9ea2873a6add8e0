/*
 * Checks the conversion of luma and chroma planes to 24 and 32 bit bitmaps against fixed pixels
 * and a reference decoder. The tone table and the reference's own index rounding are tested
 * separately, since the pixel comparisons lean on them. The bitmap tests fill a Planes, pass it
 * through convert and compare the bytes or the logged progress calls. The log is static and shared
 * by the tests, so a test that passes an interval must reset it first.
 */
#include "pcd/tone_table.h"
#include "pcd/ycc_to_rgb.h"

#include "tests/support/reference_decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Planes {
  std::vector<std::uint8_t> luma, chroma1, chroma2;
  explicit Planes(std::size_t samples) : luma(samples), chroma1(samples), chroma2(samples) {}
};

// Records every progress call; answers 0 at the chosen call.
struct ProgressLog {
  // The text is held as a string, so an entry keeps its wording when the same info is changed for
  // a later report.
  struct Call {
    std::uint32_t total;
    std::int32_t current;
    std::string text;
  };
  static std::vector<Call> calls;
  static long cancelAt;
  // Static because the reporter takes a plain function pointer, which leaves no object to hold the
  // log.
  static std::uint8_t KELP_CDECL record(kelp::ProgressInfo* info) {
    calls.push_back({info->total, info->current, info->text.data});
    // The call is already stored, so size() - 1 is its index from 0: cancelAt 2 answers 0 to the
    // third call. A cancelAt of -1 becomes the largest size_t, which no index reaches, so nothing
    // is cancelled.
    return calls.size() - 1 == static_cast<std::size_t>(cancelAt) ? 0 : 1;
  }
  static void reset(long cancel = -1) {
    calls.clear();
    cancelAt = cancel;
  }
};
std::vector<ProgressLog::Call> ProgressLog::calls;
long ProgressLog::cancelAt = -1;

// The bitmap must already have room for width * height pixels at the given depth, because only its
// data pointer is passed on. An interval of 0 passes a null callback, so nothing is logged.
bool convert(std::vector<std::uint8_t>& bitmap, int bitsPerPixel, std::uint32_t width, std::uint32_t height,
             const Planes& planes, std::uint32_t interval = 0) {
  kelp::ProgressInfo info(height, 7, "loading...");
  const kelp::ProgressReporter progress{interval != 0 ? &ProgressLog::record : nullptr, &info, interval};
  return pcd::yccToBitmap(bitmap.data(), bitsPerPixel, width, height, planes.luma.data(), planes.chroma1.data(),
                          planes.chroma2.data(), progress);
}

TEST(ToneTable, HasTheShapeOfTheCurve) {
  // The curve is the identity up to 30, first departs from it at 31 (0x20 is 32) and stays at 0xFF
  // from 319 on.
  for (int i = 0; i <= 30; ++i) EXPECT_EQ(pcd::toneTable[i], i);
  for (int i = 319; i <= 350; ++i) EXPECT_EQ(pcd::toneTable[i], 0xFF);
  for (int i = 1; i <= 350; ++i) EXPECT_LE(pcd::toneTable[i - 1], pcd::toneTable[i]) << i;
  for (int i = 0; i <= 350; ++i) EXPECT_EQ(pcd::toneTable[i], reference::tone(i)) << i;
  EXPECT_EQ(pcd::toneTable[31], 0x20);
  EXPECT_EQ(pcd::toneTable[174], 0xB6);
  EXPECT_EQ(pcd::toneTable[318], 0xFE);
}

struct PixelCase {
  std::uint8_t y, c1, c2;
  std::uint8_t blue, green, red;
};

TEST(YccToBitmap, DocumentedPixels) {
  // With chroma 156 and 137 the three colours share one sum, 1.3584 times the luma: 128 gives
  // 173.8752, which rounds to index 174, and the tone table holds 0xB6 there.
  const PixelCase cases[] = {
      {0, 156, 137, 0x00, 0x00, 0x00},    // every sum 0
      {255, 156, 137, 0xFF, 0xFF, 0xFF},  // 346.392: index 346
      {128, 156, 137, 0xB6, 0xB6, 0xB6},  // 173.8752: index 174
      {0, 255, 0, 0xDD, 0x5A, 0x00},      // red below 0, green 84.42, blue 219.57
      {255, 255, 255, 0xFF, 0xC9, 0xFF},  // red and blue above 350, green 194.39
  };
  // Two equal pixels, so that a wrong step from one pixel to the next shows at 3 and at 4 bytes.
  Planes planes(2);
  std::vector<std::uint8_t> bgr(6), bgra(8);
  for (const PixelCase& c : cases) {
    for (int i = 0; i < 2; ++i) {
      planes.luma[i] = c.y;
      planes.chroma1[i] = c.c1;
      planes.chroma2[i] = c.c2;
    }
    ASSERT_TRUE(convert(bgr, 24, 2, 1, planes));
    ASSERT_TRUE(convert(bgra, 32, 2, 1, planes));
    const std::vector<std::uint8_t> expected24 = {c.blue, c.green, c.red, c.blue, c.green, c.red};
    const std::vector<std::uint8_t> expected32 = {c.blue, c.green, c.red, 255, c.blue, c.green, c.red, 255};
    EXPECT_EQ(bgr, expected24) << int(c.y) << " " << int(c.c1) << " " << int(c.c2);
    EXPECT_EQ(bgra, expected32) << int(c.y) << " " << int(c.c1) << " " << int(c.c2);
  }
}

TEST(YccToBitmap, ToneIndexClampsAndRoundsHalfUp) {
  EXPECT_EQ(reference::toneIndex(-0.1), 0);
  EXPECT_EQ(reference::toneIndex(349.5), 350);
  EXPECT_EQ(reference::toneIndex(350.0), 350);
  EXPECT_EQ(reference::toneIndex(350.4), 350);
  EXPECT_EQ(reference::toneIndex(1e9), 350);
  EXPECT_EQ(reference::toneIndex(0.49), 0);
  EXPECT_EQ(reference::toneIndex(0.5), 1);
}

// Every (Y, C1, C2) against the formula evaluated in double precision: one
// 256 x 256 picture of all (C1, C2) pairs per value of Y, at both depths.
TEST(YccToBitmap, EveryInputMatchesTheDoublePrecisionFormula) {
  Planes planes(65536);
  // The index holds the pair: i = 0x1234 gives C1 0x12 and C2 0x34. The chroma planes stay as they
  // are for all 256 luma values; only luma is refilled.
  for (std::uint32_t i = 0; i < 65536; ++i) {
    planes.chroma1[i] = static_cast<std::uint8_t>(i >> 8);
    planes.chroma2[i] = static_cast<std::uint8_t>(i);
  }
  std::vector<std::uint8_t> bgr(65536 * 3), bgra(65536 * 4);
  long mismatches = 0;
  for (int y = 0; y < 256; ++y) {
    std::fill(planes.luma.begin(), planes.luma.end(), static_cast<std::uint8_t>(y));
    ASSERT_TRUE(convert(bgr, 24, 256, 256, planes));
    ASSERT_TRUE(convert(bgra, 32, 256, 256, planes));
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const reference::Bgr expected = reference::pixelOf(static_cast<std::uint8_t>(y), planes.chroma1[i], planes.chroma2[i]);
      const std::uint8_t* pixel24 = &bgr[i * 3];
      const std::uint8_t* pixel32 = &bgra[i * 4];
      const bool same = pixel24[0] == expected.blue && pixel24[1] == expected.green && pixel24[2] == expected.red &&
                        pixel32[0] == expected.blue && pixel32[1] == expected.green && pixel32[2] == expected.red &&
                        pixel32[3] == 255;
      // Every differing pixel is counted, but only the first ten are named, so a broken conversion
      // does not print millions of lines.
      if (!same && ++mismatches <= 10)
        ADD_FAILURE() << "Y " << y << " C1 " << int(planes.chroma1[i]) << " C2 " << int(planes.chroma2[i]);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The row function at every count up to three steps of eight and a tail:
// each pixel the formula's, and no byte written outside the pixels (guard
// bytes on both sides), at both depths.
TEST(YccToPixels, EveryCountWritesItsPixelsAndNothingBeyond) {
  constexpr std::size_t guard = 16;
  // A fixed start repeats the same samples on each run. The state carries on from one count to the
  // next, and the lowest byte goes unused because the low bits of such a generator repeat after
  // short periods.
  std::uint32_t state = 12345;
  for (std::uint32_t count = 1; count <= 26; ++count) {
    Planes planes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      state = state * 1103515245u + 12345u;
      planes.luma[i] = static_cast<std::uint8_t>(state >> 24);
      planes.chroma1[i] = static_cast<std::uint8_t>(state >> 16);
      planes.chroma2[i] = static_cast<std::uint8_t>(state >> 8);
    }
    for (const int bitsPerPixel : {24, 32}) {
      const std::size_t pixelBytes = bitsPerPixel / 8;
      // 26 pixels at 24 bits make 110 bytes with the pixels at 16 to 93. Storing a fourth byte for
      // the last pixel would already change a guard byte.
      std::vector<std::uint8_t> buffer(2 * guard + count * pixelBytes, 0x5A);
      pcd::yccToPixels(buffer.data() + guard, bitsPerPixel, count, planes.luma.data(), planes.chroma1.data(),
                       planes.chroma2.data());
      for (std::size_t i = 0; i < guard; ++i) {
        EXPECT_EQ(buffer[i], 0x5A) << count << " pixels at " << bitsPerPixel << " bits: byte before " << i;
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0x5A) << count << " pixels at " << bitsPerPixel << " bits";
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        const reference::Bgr expected = reference::pixelOf(planes.luma[i], planes.chroma1[i], planes.chroma2[i]);
        const std::uint8_t* pixel = &buffer[guard + i * pixelBytes];
        EXPECT_EQ(pixel[0], expected.blue) << count << " " << bitsPerPixel << " pixel " << i;
        EXPECT_EQ(pixel[1], expected.green) << count << " " << bitsPerPixel << " pixel " << i;
        EXPECT_EQ(pixel[2], expected.red) << count << " " << bitsPerPixel << " pixel " << i;
        if (pixelBytes == 4) {
          EXPECT_EQ(pixel[3], 0xFF) << count << " pixel " << i;
        }
      }
    }
  }
}

TEST(YccToBitmap, ReportsThePreparePhaseEveryIntervalOfRows) {
  const std::uint32_t width = 768, height = 24;
  Planes planes(width * height);
  std::vector<std::uint8_t> bitmap(width * height * 3);
  ProgressLog::reset();
  ASSERT_TRUE(convert(bitmap, 24, width, height, planes, 8));
  // Between the start (-1) and the end (-2) come the 1-based positions of the first pixels of rows
  // 0, 8 and 16: 8 * 768 + 1 is 6145. Row 24 would be past the end and is not reported.
  const std::vector<std::int32_t> expected = {-1, 1, 6145, 12289, -2};
  std::vector<std::int32_t> seen;
  for (const auto& call : ProgressLog::calls) {
    seen.push_back(call.current);
    EXPECT_EQ(call.total, width * height);
    EXPECT_EQ(call.text, "prepare...");
  }
  EXPECT_EQ(seen, expected);
}

TEST(YccToBitmap, CancelStopsBeforeThePixelAndStillEnds) {
  const std::uint32_t width = 64, height = 8;
  Planes planes(width * height);
  std::fill(planes.luma.begin(), planes.luma.end(), 128);
  std::fill(planes.chroma1.begin(), planes.chroma1.end(), 156);
  std::fill(planes.chroma2.begin(), planes.chroma2.end(), 137);
  // The fill differs from 0xB6 and from 0xFF, so untouched bytes can be told from converted ones.
  std::vector<std::uint8_t> bitmap(width * height * 4, 0x11);
  ProgressLog::reset(2);  // start, step at pixel 0, step at pixel 128: cancelled there
  EXPECT_FALSE(convert(bitmap, 32, width, height, planes, 2));
  std::vector<std::int32_t> seen;
  for (const auto& call : ProgressLog::calls) seen.push_back(call.current);
  // Row 2 starts at pixel 2 * 64 = 128, reported as 129. The end report follows the cancelled
  // step.
  EXPECT_EQ(seen, (std::vector<std::int32_t>{-1, 1, 129, -2}));
  // Rows 0 and 1 are complete with their fourth bytes set; from pixel 128 on the bitmap keeps its
  // fill.
  for (std::size_t i = 0; i < 128 * 4; ++i) ASSERT_EQ(bitmap[i], i % 4 == 3 ? 0xFF : 0xB6) << i;
  for (std::size_t i = 128 * 4; i < bitmap.size(); ++i) ASSERT_EQ(bitmap[i], 0x11) << i;
}

TEST(YccToBitmap, AStartReportAnsweredWithZeroChangesNothing) {
  const std::uint32_t width = 16, height = 4;
  Planes planes(width * height);
  std::vector<std::uint8_t> bitmap(width * height * 3);
  // The zero goes to call 0, the start report. Unlike a zero at a step, it neither stops the rows
  // nor makes the result false.
  ProgressLog::reset(0);
  EXPECT_TRUE(convert(bitmap, 24, width, height, planes, 1));
  EXPECT_EQ(ProgressLog::calls.size(), 6u);  // start, rows 0 to 3, end
}

}  // namespace
