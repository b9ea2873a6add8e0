// The colour conversion. Each output component is the sum of three double
// products (the chrominance-2 term plus the chrominance-1 term, then the
// luminance term), rounded into an index of the tone curve.
//
// Red has no chrominance-1 term and blue no chrominance-2 term, so each
// depends on two samples only: constant tables of 256 x 256 entries hold
// the final red (already in its byte of the pixel's word) and blue, computed
// at compile time with the same double arithmetic the formula uses. Green
// needs all three samples: eight pixels at a time in 32-bit fixed point,
// its tone index then picking a word with green (and for 32 bits the 255)
// in place, so that a pixel is the OR of three table reads. The exhaustive
// test of every (Y, C1, C2) proves all three equal to the formula evaluated
// per pixel.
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

// Green's fixed-point index before any clamp lies within the sums of the
// extreme samples, each rounded half up, give or take the fixed point's
// error: an offset table of tone words does the clamp.
constexpr int greenIndexOffset = 160;
constexpr int greenWordCount = greenIndexOffset + 560;

// Everything the pixel loop reads, in one block so that one base register
// reaches it. A pixel's word is the OR of three entries: red for (Y, C2) at
// [Y * 256 + C2], already in its byte of the word, blue for (Y, C1) at
// [Y * 256 + C1], and green by its tone index, with or without the 255 of a
// 32-bit pixel. The three products of green and the tone curve serve the
// pixels whose green is computed in double precision.
struct ConversionTables {
  std::uint32_t redWord[256 * 256];
  std::uint8_t blue[256 * 256];
  std::uint32_t greenWord[greenWordCount];
  std::uint32_t greenOpaqueWord[greenWordCount];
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
      tables.redWord[y * 256 + c] = std::uint32_t{toneTable[toneIndex(red)]} << 16;
      tables.blue[y * 256 + c] = toneTable[toneIndex(blue)];
    }
  }
  for (int i = 0; i < 256; ++i) {
    tables.greenLuma[i] = lumaFactor * i;
    tables.greenChroma1[i] = chroma1GreenFactor * (i - chroma1Offset);
    tables.greenChroma2[i] = chroma2GreenFactor * (i - chroma2Offset);
  }
  for (int i = 0; i < toneTableSize; ++i) tables.tone[i] = toneTable[i];
  for (int i = 0; i < greenWordCount; ++i) {
    const int index = i - greenIndexOffset;
    tables.greenWord[i] = std::uint32_t{toneTable[index < 0 ? 0 : index > largestToneIndex ? largestToneIndex : index]}
                          << 8;
    tables.greenOpaqueWord[i] = tables.greenWord[i] | 0xFF000000u;
  }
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
  return tables.blue[y << 8 | c1] | greenByte(y, c1, c2) << 8 | tables.redWord[y << 8 | c2];
}

// Green for eight pixels in 32-bit fixed point with 13 fraction bits, from
// exact integer products: each factor (and the constant, as a factor of
// 256) is a 16-bit multiple of 2^-13 plus a 16-bit multiple of 2^-28, and
// the two sums meet as high + (low >> 15), within about 1e-4 of the exact
// sum. The formula's sums come as near as 1e-7 to a rounding boundary, so
// the parts are chosen to round those the formula's way: each the nearest
// multiple except the chrominance-1 factor's low part, one above it. With
// these parts all 2^24 inputs give the formula's bytes (the exhaustive test
// proves it); with the nearest one input would not.
constexpr int greenFractionBits = 13;
constexpr int greenLowBits = 15;
constexpr double greenConstant =
    -chroma1GreenFactor * chroma1Offset - chroma2GreenFactor * chroma2Offset + 0.5;
constexpr int greenConstantSample = 256;

constexpr int roundToInt(double value) {
  return value < 0 ? -static_cast<int>(-value + 0.5) : static_cast<int>(value + 0.5);
}
constexpr int highPart(double factor) { return roundToInt(factor * (1 << greenFractionBits)); }
constexpr int lowPart(double factor) {
  return roundToInt((factor * (1 << greenFractionBits) - highPart(factor)) * (1 << greenLowBits));
}
constexpr int chroma1LowPart = lowPart(chroma1GreenFactor) + 1;

// The pmaddwd factors of one pair of 16-bit samples (first in the low half).
inline __m128i pairFactors(int first, int second) {
  return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(second) << 16 |
                                         (static_cast<std::uint32_t>(first) & 0xFFFF)));
}

// Four pixels: `lumaChroma1` holds the pairs (Y, C1), `chroma2Constant` the
// pairs (C2, 256). Gives the tone indices before the clamp.
[[gnu::always_inline]] inline __m128i greenFixedIndices(__m128i lumaChroma1, __m128i chroma2Constant) {
  constexpr double constantFactor = greenConstant / greenConstantSample;
  // The table offset, exactly, as a multiple of the constant sample.
  constexpr int constantOffset = (greenIndexOffset << greenFractionBits) / greenConstantSample;
  static_assert(constantOffset * greenConstantSample == greenIndexOffset << greenFractionBits);
  const __m128i high =
      _mm_add_epi32(_mm_madd_epi16(lumaChroma1, pairFactors(highPart(lumaFactor), highPart(chroma1GreenFactor))),
                    _mm_madd_epi16(chroma2Constant, pairFactors(highPart(chroma2GreenFactor),
                                                                highPart(constantFactor) + constantOffset)));
  const __m128i low =
      _mm_add_epi32(_mm_madd_epi16(lumaChroma1, pairFactors(lowPart(lumaFactor), chroma1LowPart)),
                    _mm_madd_epi16(chroma2Constant, pairFactors(lowPart(chroma2GreenFactor),
                                                                lowPart(constantFactor))));
  return _mm_srai_epi32(_mm_add_epi32(high, _mm_srai_epi32(low, greenLowBits)), greenFractionBits);
}

// Eight 16-bit tone indices, clamped to 0..350 as the formula clamps.
[[gnu::always_inline]] inline __m128i greenIndices(__m128i luma16, __m128i chroma1_16, __m128i chroma2_16) {
  const __m128i constant = _mm_set1_epi16(greenConstantSample);
  const __m128i packed = _mm_packs_epi32(
      greenFixedIndices(_mm_unpacklo_epi16(luma16, chroma1_16), _mm_unpacklo_epi16(chroma2_16, constant)),
      greenFixedIndices(_mm_unpackhi_epi16(luma16, chroma1_16), _mm_unpackhi_epi16(chroma2_16, constant)));
  return packed;
}

// Two pixels from their blue, red and green indices, two in each word.
template <int pixelBytes>
[[gnu::always_inline]] inline void storeTwo(std::uint8_t* pixel, std::uint32_t blues, std::uint32_t reds,
                                            std::uint32_t greens, const std::uint32_t* greenWords) {
  const std::uint32_t first =
      tables.blue[blues & 0xFFFF] | tables.redWord[reds & 0xFFFF] | greenWords[greens & 0xFFFF];
  const std::uint32_t second =
      tables.blue[blues >> 16] | tables.redWord[reds >> 16] | greenWords[greens >> 16];
  std::memcpy(pixel, &first, 4);
  std::memcpy(pixel + pixelBytes, &second, 4);
}

// Four pixels from the low four indices of each vector. The indices reach
// the general registers two or four at a time: one pextrw per index made
// these moves the pixel loop's bottleneck.
#if defined(__x86_64__)
template <int pixelBytes>
[[gnu::always_inline]] inline void storeFour(std::uint8_t* pixel, __m128i blue, __m128i red, __m128i green,
                                             const std::uint32_t* greenWords) {
  const auto blues = static_cast<std::uint64_t>(_mm_cvtsi128_si64(blue));
  const auto reds = static_cast<std::uint64_t>(_mm_cvtsi128_si64(red));
  const auto greens = static_cast<std::uint64_t>(_mm_cvtsi128_si64(green));
  storeTwo<pixelBytes>(pixel, static_cast<std::uint32_t>(blues), static_cast<std::uint32_t>(reds),
                       static_cast<std::uint32_t>(greens), greenWords);
  storeTwo<pixelBytes>(pixel + 2 * pixelBytes, static_cast<std::uint32_t>(blues >> 32),
                       static_cast<std::uint32_t>(reds >> 32), static_cast<std::uint32_t>(greens >> 32), greenWords);
}
#else
template <int pixelBytes>
[[gnu::always_inline]] inline void storeFour(std::uint8_t* pixel, __m128i blue, __m128i red, __m128i green,
                                             const std::uint32_t* greenWords) {
  storeTwo<pixelBytes>(pixel, static_cast<std::uint32_t>(_mm_cvtsi128_si32(blue)),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(red)),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(green)), greenWords);
  storeTwo<pixelBytes>(pixel + 2 * pixelBytes, static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(blue, 4))),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(red, 4))),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(green, 4))), greenWords);
}
#endif

// Eight pixels, each stored as a whole word (for 24 bits the fourth byte is
// overwritten by the next pixel, which the caller guarantees exists). The
// red and blue table indices (Y << 8 | C) are the samples interleaved.
template <int pixelBytes>
void convertEight(std::uint8_t* pixel, const std::uint8_t* luma, const std::uint8_t* chroma1,
                  const std::uint8_t* chroma2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma));
  const __m128i c1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma1));
  const __m128i c2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(chroma2));
  const __m128i red = _mm_unpacklo_epi8(c2, y), blue = _mm_unpacklo_epi8(c1, y);
  const __m128i green =
      greenIndices(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(c1, zero), _mm_unpacklo_epi8(c2, zero));
  const std::uint32_t* greenWords = pixelBytes == 4 ? tables.greenOpaqueWord : tables.greenWord;
  storeFour<pixelBytes>(pixel, blue, red, green, greenWords);
  storeFour<pixelBytes>(pixel + 4 * pixelBytes, _mm_unpackhi_epi64(blue, blue), _mm_unpackhi_epi64(red, red),
                        _mm_unpackhi_epi64(green, green), greenWords);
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
  std::uint32_t i = begin;
  for (; last - i >= 8; i += 8, pixel += 8 * pixelBytes)
    convertEight<pixelBytes>(pixel, luma + i, chroma1 + i, chroma2 + i);
  for (; i < last; ++i, pixel += pixelBytes) {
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
