// Doubling a plane in place, fused into one bottom-up pass over the source
// rows.
//
// The doubling is defined in three passes: every source row widened into
// output row 2y (bottom-up, right to left), the rows in between from the
// widened rows around them, the last row repeated. The even samples of the
// widened rows are the source samples themselves, so the in-between row
// 2y + 1 is a function of source rows y and y + 1 alone:
//   D(2x, 2y + 1)     = (S(x, y) + S(x, y + 1) + 1) >> 1
//   D(2x + 1, 2y + 1) = (S(x, y) + S(x, y + 1) + S(x + 1, y) + S(x + 1, y + 1) + 2) >> 2
// with the last pair both (S(w - 1, y) + S(w - 1, y + 1) + 1) >> 1. Going from
// y = h - 1 down to 0, step y writes output rows 2y + 1 and then 2y; source
// rows y and y + 1 are still intact then (output rows written so far start
// at 2y + 2 > y + 1), and for y >= 2 neither output row overlaps them, so
// both rows are plain loops from separate rows that the compiler vectorises.
// Only the steps y = 1 and y = 0 overlap their own sources and run as the
// careful right-to-left loops. The result is byte for byte the three-pass
// definition.
#include "pcd/plane_upsampler.h"

#include "image/rotate_image.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

namespace pcd {
namespace {

// The index of the row loops. In a 64-bit build it is as wide as a pointer:
// a 32-bit 2 * x could wrap round there, which stops the compiler from
// vectorising the loops. A 32-bit build keeps std::uint32_t; a macro rather
// than an alias, so that its declarations are the very ones it always had,
// and so is its code.
#if defined(__x86_64__)
#define KELP_ROW_INDEX std::size_t
#else
#define KELP_ROW_INDEX std::uint32_t
#endif

// Output row 2y from source row y, in separate memory.
void widenRow(const std::uint8_t* __restrict source, std::uint8_t* __restrict output, KELP_ROW_INDEX w) {
  for (KELP_ROW_INDEX x = 0; x + 1 < w; ++x) {
    const unsigned left = source[x], right = source[x + 1];
    output[2 * x] = static_cast<std::uint8_t>(left);
    output[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
  }
  output[2 * w - 2] = output[2 * w - 1] = source[w - 1];
}

// Output row 2y + 1 from source rows y and y + 1, in separate memory.
void betweenRow(const std::uint8_t* __restrict above, const std::uint8_t* __restrict below,
                std::uint8_t* __restrict output, KELP_ROW_INDEX w) {
  for (KELP_ROW_INDEX x = 0; x + 1 < w; ++x) {
    const unsigned vertical = above[x] + below[x];
    output[2 * x] = static_cast<std::uint8_t>((vertical + 1) >> 1);
    output[2 * x + 1] = static_cast<std::uint8_t>((vertical + above[x + 1] + below[x + 1] + 2) >> 2);
  }
  output[2 * w - 2] = output[2 * w - 1] = static_cast<std::uint8_t>((above[w - 1] + below[w - 1] + 1) >> 1);
}

#undef KELP_ROW_INDEX

// The same two rows where an output row shares bytes with its source: from
// the right end leftwards, each output pair (2x, 2x + 1) covers only source
// samples at x or beyond, whose values are read before the pair is stored.
void widenRowInPlace(const std::uint8_t* source, std::uint8_t* output, std::uint32_t w) {
  const std::uint8_t last = source[w - 1];
  output[2 * w - 2] = last;
  output[2 * w - 1] = last;
  for (std::uint32_t x = w - 1; x-- > 0;) {
    const unsigned left = source[x], right = source[x + 1];
    output[2 * x] = static_cast<std::uint8_t>(left);
    output[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
  }
}

void betweenRowInPlace(const std::uint8_t* above, const std::uint8_t* below, std::uint8_t* output, std::uint32_t w) {
  const std::uint8_t last = static_cast<std::uint8_t>((above[w - 1] + below[w - 1] + 1) >> 1);
  output[2 * w - 2] = last;
  output[2 * w - 1] = last;
  for (std::uint32_t x = w - 1; x-- > 0;) {
    const unsigned vertical = above[x] + below[x];
    const unsigned odd = (vertical + above[x + 1] + below[x + 1] + 2) >> 2;
    output[2 * x] = static_cast<std::uint8_t>((vertical + 1) >> 1);
    output[2 * x + 1] = static_cast<std::uint8_t>(odd);
  }
}

}  // namespace

void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane) {
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const std::uint32_t w = sourceWidth;
  auto row = [plane, stride](std::uint32_t y) { return plane + static_cast<std::size_t>(y) * stride; };
  const std::uint32_t h = sourceHeight;
  // The last two output rows both widen the last source row.
  if (h >= 2) {
    widenRow(row(h - 1), row(2 * h - 1), w);
    widenRow(row(h - 1), row(2 * h - 2), w);
  }
  for (std::uint32_t y = h - 1; y-- > 2;) {
    betweenRow(row(y), row(y + 1), row(2 * y + 1), w);
    widenRow(row(y), row(2 * y), w);
  }
  // Step 1: output row 3 lies beyond both sources; output row 2 is source
  // row 2, no longer needed once row 3 is made.
  if (h >= 3) {
    betweenRow(row(1), row(2), row(3), w);
    widenRow(row(1), row(2), w);
  }
  // Step 0: output row 1 is source row 1 (or, for a single row, the widened
  // row 0 repeated), output row 0 is source row 0.
  if (h >= 2) betweenRowInPlace(row(0), row(1), row(1), w);
  else widenRow(row(0), row(1), w);
  widenRowInPlace(row(0), row(0), w);
}

namespace {

// The row of the picture that doubled row `row` is made as, and the two
// source rows it is made from (the same twice for an even row).
struct DoubledRowSource {
  std::uint32_t row, above, below;
};

DoubledRowSource doubledRowSource(std::uint32_t row, std::uint32_t sourceHeight, DoublingShift shift) {
  const std::uint32_t made = shift == DoublingShift::down && row > 0 ? row - 1 : row;
  const std::uint32_t above = made / 2;
  const std::uint32_t below = (made & 1) != 0 && above + 1 < sourceHeight ? above + 1 : above;
  return {made, above, below};
}

}  // namespace

RowRange sourceRowsOf(RowRange doubled, std::uint32_t sourceHeight, DoublingShift shift) {
  if (doubled.first >= doubled.end) return {0, 0};
  return {doubledRowSource(doubled.first, sourceHeight, shift).above,
          doubledRowSource(doubled.end - 1, sourceHeight, shift).below + 1};
}

// An odd row whose lower neighbour is clamped to its upper one averages a
// row with itself: its even samples are the source's and its odd ones the
// horizontal averages, the widened row, which is what the doubling repeats
// as its last row.
void upsampleRows(const RowBand& source, std::uint32_t sourceWidth, std::uint32_t sourceHeight, DoublingShift shift,
                  RowRange doubled, std::uint8_t* out, std::uint32_t outStride) {
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const bool across = shift == DoublingShift::across;
  for (std::uint32_t y = doubled.first; y < doubled.end; ++y, out += outStride) {
    const DoubledRowSource from = doubledRowSource(y, sourceHeight, shift);
    std::uint8_t* row = across ? out + 1 : out;
    if ((from.row & 1) == 0) widenRow(source.row(from.above), row, sourceWidth);
    else betweenRow(source.row(from.above), source.row(from.below), row, sourceWidth);
    if (across) out[0] = out[1];
  }
}

namespace {

// The doubled and turned plane. Every doubled sample is a function of at
// most four source samples, the neighbours to the right and below clamped
// to the picture: that is what the three passes give at the right and
// bottom edges too (a repeated last sample averages with itself).
struct DoubledPicture {
  const std::uint8_t* plane;
  std::uint32_t stride, w, h;

  std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return plane[std::size_t{y} * stride + x]; }
  std::uint8_t sample(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t sx = x / 2, sy = y / 2;
    const std::uint32_t nx = std::min(sx + 1, w - 1), ny = std::min(sy + 1, h - 1);
    if ((y & 1) == 0) return static_cast<std::uint8_t>((x & 1) == 0 ? at(sx, sy) : (at(sx, sy) + at(nx, sy) + 1) >> 1);
    if ((x & 1) == 0) return static_cast<std::uint8_t>((at(sx, sy) + at(sx, ny) + 1) >> 1);
    return static_cast<std::uint8_t>((at(sx, sy) + at(sx, ny) + at(nx, sy) + at(nx, ny) + 2) >> 2);
  }
};

__m128i loadBytes(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void storeBytes(std::uint8_t* at, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes); }

// The doubled samples of rows [y, y + 64) and columns [x, x + 64), from the
// 33 source rows and 33 source columns they need, copied first with the
// clamped neighbours in place. _mm_avg_epu8 is (a + b + 1) >> 1 exactly; the
// four-sample average is summed in 16 bits.
void fillDoubledTile(const DoubledPicture& picture, std::uint32_t x, std::uint32_t y, glib::SampleTile& tile) {
  alignas(16) std::uint8_t source[33][48];
  const std::uint32_t sx = x / 2, sy = y / 2;
  for (std::uint32_t k = 0; k < 33; ++k) {
    const std::uint8_t* from = picture.plane + std::size_t{std::min(sy + k, picture.h - 1)} * picture.stride + sx;
    storeBytes(source[k], loadBytes(from));
    storeBytes(source[k] + 16, loadBytes(from + 16));
    source[k][32] = sx + 32 < picture.w ? from[32] : from[31];
  }
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  for (std::uint32_t j = 0; j < 32; ++j) {
    std::uint8_t* even = tile.rows[2 * j];
    std::uint8_t* odd = tile.rows[2 * j + 1];
    for (std::uint32_t half = 0; half < 32; half += 16) {
      const __m128i a = loadBytes(source[j] + half), right = loadBytes(source[j] + half + 1);
      const __m128i b = loadBytes(source[j + 1] + half), belowRight = loadBytes(source[j + 1] + half + 1);
      const __m128i across = _mm_avg_epu8(a, right);
      storeBytes(even + 2 * half, _mm_unpacklo_epi8(a, across));
      storeBytes(even + 2 * half + 16, _mm_unpackhi_epi8(a, across));
      const __m128i down = _mm_avg_epu8(a, b);
      const __m128i low = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(right, zero), _mm_unpacklo_epi8(belowRight, zero)), two)),
          2);
      const __m128i high = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(right, zero), _mm_unpackhi_epi8(belowRight, zero)), two)),
          2);
      const __m128i diagonal = _mm_packus_epi16(low, high);
      storeBytes(odd + 2 * half, _mm_unpacklo_epi8(down, diagonal));
      storeBytes(odd + 2 * half + 16, _mm_unpackhi_epi8(down, diagonal));
    }
  }
}

}  // namespace

void upsample2xTurned(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride,
                      const std::uint8_t* plane, int angle, std::uint8_t* turned) {
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const DoubledPicture picture{plane, stride, sourceWidth, sourceHeight};
  const std::uint32_t width = 2 * sourceWidth, height = 2 * sourceHeight;
  const std::uint32_t tile = glib::sampleTileSize;
  const std::uint32_t tileRows = height / tile * tile, tileColumns = width / tile * tile;
  glib::SampleTile doubled;
  for (std::uint32_t y = 0; y < tileRows; y += tile)
    for (std::uint32_t x = 0; x < tileColumns; x += tile) {
      fillDoubledTile(picture, x, y, doubled);
      glib::storeTurnedTile(angle, doubled, static_cast<std::int32_t>(y), static_cast<std::int32_t>(x),
                            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), turned);
    }
  // The edges of sides that are not multiples of the tile, sample by sample:
  // 90 puts doubled sample (x, y) in turned row x, column height - 1 - y;
  // 270 in row width - 1 - x, column y.
  const std::size_t turnedStride = (std::size_t{height} + 3) / 4 * 4;
  auto put = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t row = angle == 90 ? x : width - 1 - x;
    const std::size_t column = angle == 90 ? height - 1 - y : y;
    turned[row * turnedStride + column] = picture.sample(x, y);
  };
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = tileColumns; x < width; ++x) put(x, y);
  for (std::uint32_t y = tileRows; y < height; ++y)
    for (std::uint32_t x = 0; x < tileColumns; ++x) put(x, y);
}

}  // namespace pcd
