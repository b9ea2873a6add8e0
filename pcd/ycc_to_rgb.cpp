// The colour conversion. Each output component is the sum of three double
// products (the chrominance-2 term plus the chrominance-1 term, then the
// luminance term), rounded into an index of the tone curve.
//
// Red has no chrominance-1 term, so it depends on two samples only: a
// constant table of 256 x 256 words holds the final red in its byte of the
// pixel's word (and the 255 of a 32-bit pixel), computed at compile time with
// the same double arithmetic the formula uses. Blue and green are worked out
// eight pixels at a time in 32-bit fixed point, and their two tone indices
// together pick one word with both bytes in place, so that a pixel is the OR
// of two table reads. The exhaustive test of every (Y, C1, C2) proves the
// bytes equal to the formula evaluated per pixel.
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

// Blue and green tone indices from 319 on all give 255.
constexpr int largestBlueGreenIndex = 319;
constexpr int blueGreenRow = largestBlueGreenIndex + 1;

// Everything the pixel loop reads, in one block so that one base register
// reaches it. A pixel's word is the OR of two entries: red for (Y, C2) at
// [Y * 256 + C2], already in its byte of the word with the 255 of a 32-bit
// pixel above it (a 24-bit pixel's fourth byte is the next pixel's first),
// and blue and green by their tone indices at [blue * blueGreenRow + green].
struct ConversionTables {
  std::uint32_t redWord[256 * 256];
  std::uint32_t blueGreenWord[blueGreenRow * blueGreenRow];
};

constexpr ConversionTables makeConversionTables() {
  ConversionTables tables{};
  for (int y = 0; y < 256; ++y) {
    const double lumaTerm = lumaFactor * y;
    for (int c = 0; c < 256; ++c) {
      // The absent term is the factor tables' 0.0, added in the same order.
      const double red = (chroma2RedFactor * (c - chroma2Offset) + 0.0) + lumaTerm;
      tables.redWord[y * 256 + c] = std::uint32_t{toneTable[toneIndex(red)]} << 16 | 0xFF000000u;
    }
  }
  for (int blue = 0; blue < blueGreenRow; ++blue) {
    for (int green = 0; green < blueGreenRow; ++green)
      tables.blueGreenWord[blue * blueGreenRow + green] = toneTable[blue] | std::uint32_t{toneTable[green]} << 8;
  }
  return tables;
}

constexpr ConversionTables tables = makeConversionTables();

// Green in 32-bit fixed point with 13 fraction bits, four pixels at a time from
// exact integer products: each factor (and the constant, as a factor of
// 256) is a 16-bit multiple of 2^-13 plus a 16-bit multiple of 2^-28, and
// the two sums meet as high + (low >> 15), within about 1e-4 of the exact
// sum. The formula's sums come as near as 1e-7 to a rounding boundary, so
// the parts are chosen to round those the formula's way: each the nearest
// multiple except the chrominance-1 factor's low part, one above it. With
// these parts all 2^24 inputs give the formula's bytes (the exhaustive test
// proves it); with the nearest one input would not.
constexpr int fractionBits = 13;
constexpr int lowBits = 15;
constexpr double greenConstant =
    -chroma1GreenFactor * chroma1Offset - chroma2GreenFactor * chroma2Offset + 0.5;
constexpr int greenConstantSample = 256;

constexpr int roundToInt(double value) {
  return value < 0 ? -static_cast<int>(-value + 0.5) : static_cast<int>(value + 0.5);
}
constexpr int highPart(double factor) { return roundToInt(factor * (1 << fractionBits)); }
constexpr int lowPart(double factor) {
  return roundToInt((factor * (1 << fractionBits) - highPart(factor)) * (1 << lowBits));
}
constexpr int chroma1LowPart = lowPart(chroma1GreenFactor) + 1;

// The pmaddwd factors of one pair of 16-bit samples (first in the low half).
inline __m128i pairFactors(int first, int second) {
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(second) << 16 |
                                         (static_cast<std::uint32_t>(first) & 0xFFFF)));
}

// Blue in the same fixed point: its factors' parts the nearest, its
// constant added as one 32-bit high and one low part, the low part raised by
// 2^-16 of an index so that the sums that are exactly a half (which the
// formula rounds up) are not left just below it. With these parts every
// (Y, C1) gives the formula's index (the exhaustive test proves it).
constexpr double blueConstant = -chroma1BlueFactor * chroma1Offset + 0.5;
constexpr int blueLowBias = 1 << 12;

// Four pixels: `lumaChroma1` holds the pairs (Y, C1), `chroma2Constant` the
// pairs (C2, 256). Gives green's tone indices before the clamp.
[[gnu::always_inline]] inline __m128i greenFixedIndices(__m128i lumaChroma1, __m128i chroma2Constant) {
  constexpr double constantFactor = greenConstant / greenConstantSample;
  const __m128i high =
      _mm_add_epi32(_mm_madd_epi16(lumaChroma1, pairFactors(highPart(lumaFactor), highPart(chroma1GreenFactor))),
                    _mm_madd_epi16(chroma2Constant, pairFactors(highPart(chroma2GreenFactor),
                                                                highPart(constantFactor))));
  const __m128i low =
      _mm_add_epi32(_mm_madd_epi16(lumaChroma1, pairFactors(lowPart(lumaFactor), chroma1LowPart)),
                    _mm_madd_epi16(chroma2Constant, pairFactors(lowPart(chroma2GreenFactor),
                                                                lowPart(constantFactor))));
  return _mm_srai_epi32(_mm_add_epi32(high, _mm_srai_epi32(low, lowBits)), fractionBits);
}

// Four pixels from the pairs (Y, C1): blue's tone indices before the clamp.
[[gnu::always_inline]] inline __m128i blueFixedIndices(__m128i lumaChroma1) {
  const __m128i high = _mm_add_epi32(
      _mm_madd_epi16(lumaChroma1, pairFactors(highPart(lumaFactor), highPart(chroma1BlueFactor))),
      _mm_set1_epi32(highPart(blueConstant)));
  const __m128i low =
      _mm_add_epi32(_mm_madd_epi16(lumaChroma1, pairFactors(lowPart(lumaFactor), lowPart(chroma1BlueFactor))),
                    _mm_set1_epi32(lowPart(blueConstant) + blueLowBias));
  return _mm_srai_epi32(_mm_add_epi32(high, _mm_srai_epi32(low, lowBits)), fractionBits);
}

// Eight 16-bit tone indices clamped to 0..largestBlueGreenIndex: from 319 on
// the tone curve is 255, so the clamp gives the formula's byte.
[[gnu::always_inline]] inline __m128i clampedIndices(__m128i low, __m128i high) {
  return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128()),
                       _mm_set1_epi16(largestBlueGreenIndex));
}

// The blue-green word indices of eight pixels, four in each vector as
// 32-bit lanes: blue x blueGreenRow + green.
struct BlueGreen {
  __m128i low, high;
};
[[gnu::always_inline]] inline BlueGreen blueGreenIndices(__m128i luma16, __m128i chroma1_16, __m128i chroma2_16) {
  const __m128i constant = _mm_set1_epi16(greenConstantSample);
  const __m128i lumaChroma1Low = _mm_unpacklo_epi16(luma16, chroma1_16);
  const __m128i lumaChroma1High = _mm_unpackhi_epi16(luma16, chroma1_16);
  const __m128i green =
      clampedIndices(greenFixedIndices(lumaChroma1Low, _mm_unpacklo_epi16(chroma2_16, constant)),
                     greenFixedIndices(lumaChroma1High, _mm_unpackhi_epi16(chroma2_16, constant)));
  const __m128i blue = clampedIndices(blueFixedIndices(lumaChroma1Low), blueFixedIndices(lumaChroma1High));
  const __m128i rowFactors = pairFactors(1, blueGreenRow);
  return {_mm_madd_epi16(_mm_unpacklo_epi16(green, blue), rowFactors),
          _mm_madd_epi16(_mm_unpackhi_epi16(green, blue), rowFactors)};
}

[[gnu::always_inline]] inline void storeWord(std::uint8_t* pixel, std::uint32_t red, std::uint32_t blueGreen) {
  const std::uint32_t word = tables.redWord[red] | tables.blueGreenWord[blueGreen];
  std::memcpy(pixel, &word, 4);
}

// Four pixels from their four red indices (16-bit, in the low half of
// `red`) and four blue-green indices. The indices reach the general
// registers two or four at a time: one pextrw per index made these moves
// the pixel loop's bottleneck.
#if defined(__x86_64__)
template <int pixelBytes>
[[gnu::always_inline]] inline void storeFour(std::uint8_t* pixel, __m128i red, __m128i blueGreen) {
  const auto reds = static_cast<std::uint64_t>(_mm_cvtsi128_si64(red));
  const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(blueGreen));
  const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(blueGreen, blueGreen)));
  storeWord(pixel, reds & 0xFFFF, static_cast<std::uint32_t>(first));
  storeWord(pixel + pixelBytes, (reds >> 16) & 0xFFFF, static_cast<std::uint32_t>(first >> 32));
  storeWord(pixel + 2 * pixelBytes, (reds >> 32) & 0xFFFF, static_cast<std::uint32_t>(second));
  storeWord(pixel + 3 * pixelBytes, reds >> 48, static_cast<std::uint32_t>(second >> 32));
}
#else
template <int pixelBytes>
[[gnu::always_inline]] inline void storeFour(std::uint8_t* pixel, __m128i red, __m128i blueGreen) {
  const auto reds01 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(red));
  const auto reds23 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(red, 1)));
  storeWord(pixel, reds01 & 0xFFFF, static_cast<std::uint32_t>(_mm_cvtsi128_si32(blueGreen)));
  storeWord(pixel + pixelBytes, reds01 >> 16,
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blueGreen, 1))));
  storeWord(pixel + 2 * pixelBytes, reds23 & 0xFFFF,
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blueGreen, 2))));
  storeWord(pixel + 3 * pixelBytes, reds23 >> 16,
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(blueGreen, 3))));
}
#endif

// Eight pixels, each stored as a whole word (for 24 bits the fourth byte is
// overwritten by the next pixel, which the caller guarantees exists). The
// red table indices (Y << 8 | C2) are the samples interleaved.
template <int pixelBytes>
[[gnu::always_inline]] inline void convertEight(std::uint8_t* pixel, const std::uint8_t* luma,
                                                const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
  const __m128i c1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma1));
  const __m128i c2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma2));
  const __m128i red = _mm_unpacklo_epi8(c2, y);
  const BlueGreen blueGreen =
      blueGreenIndices(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(c1, zero), _mm_unpacklo_epi8(c2, zero));
  storeFour<pixelBytes>(pixel, red, blueGreen.low);
  storeFour<pixelBytes>(pixel + 4 * pixelBytes, _mm_unpackhi_epi64(red, red), blueGreen.high);
}

// The last one to eight pixels of a run: converted as eight from copies of
// their samples, and only their own bytes stored.
template <int pixelBytes>
void convertLast(std::uint8_t* pixel, std::uint32_t count, const std::uint8_t* luma, const std::uint8_t* chroma1,
                 const std::uint8_t* chroma2) {
  std::uint8_t samples[3][8] = {};
  std::memcpy(samples[0], luma, count);
  std::memcpy(samples[1], chroma1, count);
  std::memcpy(samples[2], chroma2, count);
  std::uint8_t pixels[8 * pixelBytes + 1];
  convertEight<pixelBytes>(pixels, samples[0], samples[1], samples[2]);
  std::memcpy(pixel, pixels, count * pixelBytes);
}

// Pixels [begin, end) of the picture, no progress checks inside. A 24-bit
// pixel is stored as a whole word too, its fourth byte overwritten by the
// next pixel, so eight are converted in place only while a ninth follows.
template <int pixelBytes>
void convertRun(std::uint8_t* bitmap, std::uint32_t begin, std::uint32_t end, const std::uint8_t* luma,
                const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  if (begin == end) return;
  std::uint8_t* pixel = bitmap + static_cast<std::size_t>(begin) * pixelBytes;
  std::uint32_t i = begin;
  for (; end - i > 8; i += 8, pixel += 8 * pixelBytes)
    convertEight<pixelBytes>(pixel, luma + i, chroma1 + i, chroma2 + i);
  convertLast<pixelBytes>(pixel, end - i, luma + i, chroma1 + i, chroma2 + i);
}

void convertPixels(std::uint8_t* bitmap, std::uint32_t pixelBytes, std::uint32_t begin, std::uint32_t end,
                   const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  if (pixelBytes == 4) convertRun<4>(bitmap, begin, end, luma, chroma1, chroma2);
  else convertRun<3>(bitmap, begin, end, luma, chroma1, chroma2);
}

}  // namespace

void yccToPixels(std::uint8_t* pixels, std::int32_t bitsPerPixel, std::uint32_t count, const std::uint8_t* luma,
                 const std::uint8_t* chroma1, const std::uint8_t* chroma2) {
  convertPixels(pixels, bitsPerPixel == 32 ? 4 : 3, 0, count, luma, chroma1, chroma2);
}

bool convertInRuns(std::uint32_t width, std::uint32_t height, PixelRuns& runs, const kelp::ProgressReporter& progress) {
  kelp::ProgressInfo& info = *progress.info;
  const std::uint32_t pixelCount = width * height;
  info.total = pixelCount;
  info.text = "prepare...";
  const std::uint32_t pixelInterval = progress.interval * width;
  if (pixelInterval == 0) {
    runs.convert(0, pixelCount);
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
    runs.convert(i, pixelCount - i > pixelInterval ? i + pixelInterval : pixelCount);
  }
  progress.report(kelp::ProgressInfo::endReport);
  return finished;
}

namespace {

// The planes themselves, whole, at the picture's width.
class PlaneRuns final : public PixelRuns {
 public:
  PlaneRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, const std::uint8_t* luma, const std::uint8_t* chroma1,
            const std::uint8_t* chroma2)
      : bitmap_(bitmap), pixelBytes_(bitsPerPixel == 32 ? 4 : 3), luma_(luma), chroma1_(chroma1), chroma2_(chroma2) {}
  void convert(std::uint32_t begin, std::uint32_t end) override {
    convertPixels(bitmap_, pixelBytes_, begin, end, luma_, chroma1_, chroma2_);
  }

 private:
  std::uint8_t* bitmap_;
  std::uint32_t pixelBytes_;
  const std::uint8_t* luma_;
  const std::uint8_t* chroma1_;
  const std::uint8_t* chroma2_;
};

}  // namespace

bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress) {
  PlaneRuns runs(bitmap, bitsPerPixel, luma, chroma1, chroma2);
  return convertInRuns(width, height, runs, progress);
}

}  // namespace pcd
