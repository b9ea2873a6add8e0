// The colour conversion. Each output component is the sum of three double
// products (the chrominance-2 term plus the chrominance-1 term, then the
// luminance term), rounded into an index of the tone curve.
//
// Red has no chrominance-1 term and blue no chrominance-2 term, so each
// depends on two samples only: a constant table of 256 x 256 bytes each holds
// the final byte, computed at compile time with the same double arithmetic
// the formula uses. Green needs all three samples and stays arithmetic: in
// single precision eight pixels at a time, with the double-precision
// formula for the few pixels whose sum lies too near a rounding boundary for
// single precision to decide. The exhaustive test of every (Y, C1, C2)
// proves all three equal to the formula evaluated per pixel.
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

// Green for eight pixels in single precision, four lanes at a time, on the
// samples themselves: (1.3584 Y - 0.4302726 C1 - 0.9271435 C2) plus the
// constant offsets and the 0.5 of the rounding. Three products of 24-bit
// precision (errors below 4.1e-5, 1.3e-5 and 2.8e-5) and three additions
// below 1024 (below 3.1e-5 each, with the constant's own 7.6e-6) keep it
// within 1.9e-4 of the exact sum, so its integer part, clamped to 0..350, is
// the index of the double-precision formula wherever it lies more than 1e-3
// from a whole number. Pixels nearer than that in the range where the clamp
// does not decide (`doubtful`) take the double-precision formula itself.
constexpr float greenRoundingOffset =
    static_cast<float>(-chroma1GreenFactor * chroma1Offset - chroma2GreenFactor * chroma2Offset + 0.5);
constexpr float nearWhole = 1e-3f;

struct GreenLanes {
  __m128i indices;  // eight 16-bit tone indices
  int doubtful;     // a bit per pixel
};

// These three are forced inline: as calls they pass their vectors through
// memory, which costs the conversion a fifth of its time.
[[gnu::always_inline]] inline __m128 greenSums(__m128i luma32, __m128i chroma1_32, __m128i chroma2_32) {
  const __m128 sum = _mm_add_ps(
      _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(luma32), _mm_set1_ps(static_cast<float>(lumaFactor))),
                 _mm_mul_ps(_mm_cvtepi32_ps(chroma1_32), _mm_set1_ps(static_cast<float>(chroma1GreenFactor)))),
      _mm_mul_ps(_mm_cvtepi32_ps(chroma2_32), _mm_set1_ps(static_cast<float>(chroma2GreenFactor))));
  return _mm_add_ps(sum, _mm_set1_ps(greenRoundingOffset));
}

[[gnu::always_inline]] inline int doubtfulLanes(__m128 sum, __m128i whole) {
  const __m128 fraction = _mm_sub_ps(sum, _mm_cvtepi32_ps(whole));
  const __m128 nearBoundary = _mm_or_ps(_mm_cmplt_ps(fraction, _mm_set1_ps(nearWhole)),
                                        _mm_cmpgt_ps(fraction, _mm_set1_ps(1.0f - nearWhole)));
  const __m128 unclamped = _mm_and_ps(_mm_cmpgt_ps(sum, _mm_set1_ps(1.0f - nearWhole)),
                                      _mm_cmplt_ps(sum, _mm_set1_ps(largestToneIndex + nearWhole)));
  return _mm_movemask_ps(_mm_and_ps(nearBoundary, unclamped));
}

[[gnu::always_inline]] inline GreenLanes greenIndices(__m128i luma16, __m128i chroma1_16, __m128i chroma2_16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 low = greenSums(_mm_unpacklo_epi16(luma16, zero), _mm_unpacklo_epi16(chroma1_16, zero),
                               _mm_unpacklo_epi16(chroma2_16, zero));
  const __m128 high = greenSums(_mm_unpackhi_epi16(luma16, zero), _mm_unpackhi_epi16(chroma1_16, zero),
                                _mm_unpackhi_epi16(chroma2_16, zero));
  const __m128i wholeLow = _mm_cvttps_epi32(low), wholeHigh = _mm_cvttps_epi32(high);
  const __m128i packed = _mm_packs_epi32(wholeLow, wholeHigh);
  const __m128i clamped = _mm_min_epi16(_mm_max_epi16(packed, zero), _mm_set1_epi16(largestToneIndex));
  return {clamped, doubtfulLanes(low, wholeLow) | doubtfulLanes(high, wholeHigh) << 4};
}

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
  alignas(16) std::uint16_t redIndex[8], blueIndex[8], greenIndex[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(redIndex), _mm_unpacklo_epi8(c2, y));
  _mm_store_si128(reinterpret_cast<__m128i*>(blueIndex), _mm_unpacklo_epi8(c1, y));
  const GreenLanes green =
      greenIndices(_mm_unpacklo_epi8(y, zero), _mm_unpacklo_epi8(c1, zero), _mm_unpacklo_epi8(c2, zero));
  _mm_store_si128(reinterpret_cast<__m128i*>(greenIndex), green.indices);
  for (int k = 0; k < 8; ++k, pixel += pixelBytes) {
    const std::uint32_t greenValue = (green.doubtful >> k & 1) != 0 ? greenByte(luma[k], chroma1[k], chroma2[k])
                                                                     : tables.tone[greenIndex[k]];
    const std::uint32_t word = tables.blue[blueIndex[k]] | greenValue << 8 |
                               static_cast<std::uint32_t>(tables.red[redIndex[k]]) << 16 |
                               (pixelBytes == 4 ? 0xFF000000u : 0);
    std::memcpy(pixel, &word, 4);
  }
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
