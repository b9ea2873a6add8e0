// The colour conversion. Each output component is the sum of three double
// products (the chrominance-2 term plus the chrominance-1 term, then the
// luminance term), rounded into an index of the tone curve.
//
// Red has no chrominance-1 term and blue no chrominance-2 term, so each
// depends on two samples only: a constant table of 256 x 256 bytes each holds
// the final byte, computed at compile time with the same double arithmetic
// the formula uses. Green needs all three samples and stays arithmetic, on
// constant tables of the three products. The exhaustive test of every
// (Y, C1, C2) proves both equal to the formula evaluated per pixel.
#include "pcd/ycc_to_rgb.h"

#include "pcd/tone_table.h"

#include <emmintrin.h>

#include <cstring>

namespace pcd {
namespace {

constexpr double lumaFactor = 1.3584;
constexpr double chroma1GreenFactor = -0.4302726;
constexpr double chroma1BlueFactor = 2.2179;
constexpr double chroma2RedFactor = 1.8215;
constexpr double chroma2GreenFactor = -0.9271435;
constexpr int chroma1Offset = 156;
constexpr int chroma2Offset = 137;

// Below 0 gives 0, above the last index the last index, otherwise the sum
// rounded half up.
constexpr int toneIndex(double sum) {
  if (sum < 0.0) return 0;
  if (sum <= largestToneIndex) return static_cast<int>(sum + 0.5);
  return largestToneIndex;
}

// Everything the pixel loop reads, in one block so that one base register
// reaches it: the final red byte for (Y, C2) at [Y * 256 + C2] and the final
// blue byte for (Y, C1) at [Y * 256 + C1], the three products of green, and
// the tone curve.
struct ConversionTables {
  std::uint8_t red[256 * 256];
  std::uint8_t blue[256 * 256];
  double greenLuma[256];
  double greenChroma1[256];
  double greenChroma2[256];
  std::uint8_t tone[toneTableSize];
};

constexpr ConversionTables makeConversionTables() {
  ConversionTables tables{};
  for (int y = 0; y < 256; ++y) {
    const double lumaTerm = lumaFactor * y;
    for (int c = 0; c < 256; ++c) {
      // The absent term is the factor tables' 0.0, added in the same order.
      const double red = (chroma2RedFactor * (c - chroma2Offset) + 0.0) + lumaTerm;
      const double blue = (0.0 + chroma1BlueFactor * (c - chroma1Offset)) + lumaTerm;
      tables.red[y * 256 + c] = toneTable[toneIndex(red)];
      tables.blue[y * 256 + c] = toneTable[toneIndex(blue)];
    }
  }
  for (int i = 0; i < 256; ++i) {
    tables.greenLuma[i] = lumaFactor * i;
    tables.greenChroma1[i] = chroma1GreenFactor * (i - chroma1Offset);
    tables.greenChroma2[i] = chroma2GreenFactor * (i - chroma2Offset);
  }
  for (int i = 0; i < toneTableSize; ++i) tables.tone[i] = toneTable[i];
  return tables;
}

constexpr ConversionTables tables = makeConversionTables();

// toneIndex without branches (SSE2 is assumed): clamping first to [0, 350]
// gives the same index, 0.5 truncating to 0 and 350.5 to 350.
inline std::uint32_t greenByte(std::uint32_t y, std::uint32_t c1, std::uint32_t c2) {
  const __m128d sum = _mm_set_sd((tables.greenChroma2[c2] + tables.greenChroma1[c1]) + tables.greenLuma[y]);
  const __m128d clamped = _mm_min_sd(_mm_max_sd(sum, _mm_setzero_pd()), _mm_set_sd(largestToneIndex));
  return tables.tone[_mm_cvttsd_si32(_mm_add_sd(clamped, _mm_set_sd(0.5)))];
}

// Blue, green, red and (for 32 bits) 255 in memory order: one little-endian
// word.
inline std::uint32_t pixelWord(std::uint32_t y, std::uint32_t c1, std::uint32_t c2) {
  return tables.blue[y << 8 | c1] | greenByte(y, c1, c2) << 8 | static_cast<std::uint32_t>(tables.red[y << 8 | c2]) << 16;
}

// Pixels [begin, end) of the picture, no progress checks inside. A 24-bit
// pixel is stored as a whole word too, its fourth byte overwritten by the
// next pixel; only the last pixel of the run is stored byte by byte.
template <int pixelBytes>
void convertRun(std::uint8_t* bitmap, std::uint32_t begin, std::uint32_t end, const std::uint8_t* luma,
                const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  if (begin == end) return;
  std::uint8_t* pixel = bitmap + static_cast<std::size_t>(begin) * pixelBytes;
  const std::uint32_t last = end - 1;
  for (std::uint32_t i = begin; i < last; ++i, pixel += pixelBytes) {
    const std::uint32_t word = pixelWord(luma[i], chroma1[i], chroma2[i]) | (pixelBytes == 4 ? 0xFF000000u : 0);
    std::memcpy(pixel, &word, 4);
  }
  const std::uint32_t word = pixelWord(luma[last], chroma1[last], chroma2[last]) | 0xFF000000u;
  std::memcpy(pixel, &word, pixelBytes);
}

void convertPixels(std::uint8_t* bitmap, std::uint32_t pixelBytes, std::uint32_t begin, std::uint32_t end,
                   const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  if (pixelBytes == 4) convertRun<4>(bitmap, begin, end, luma, chroma1, chroma2);
  else convertRun<3>(bitmap, begin, end, luma, chroma1, chroma2);
}

}  // namespace

bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress) {
  kelp::ProgressInfo& info = *progress.info;
  const std::uint32_t pixelCount = width * height;
  info.total = pixelCount;
  info.text = "prepare...";
  const std::uint32_t pixelInterval = progress.interval * width;
  const std::uint32_t pixelBytes = bitsPerPixel == 32 ? 4 : 3;
  if (pixelInterval == 0) {
    convertPixels(bitmap, pixelBytes, 0, pixelCount, luma, chroma1, chroma2);
    return true;
  }

  // A step report before every pixel whose index is a multiple of the
  // interval, then the run of pixels up to the next one.
  progress.report(kelp::ProgressInfo::startReport);
  bool finished = true;
  for (std::uint32_t i = 0; i < pixelCount; i += pixelInterval) {
    if (!progress.report(static_cast<std::int32_t>(i + 1))) {
      finished = false;
      break;
    }
    const std::uint32_t end = pixelCount - i > pixelInterval ? i + pixelInterval : pixelCount;
    convertPixels(bitmap, pixelBytes, i, end, luma, chroma1, chroma2);
  }
  progress.report(kelp::ProgressInfo::endReport);
  return finished;
}

}  // namespace pcd
