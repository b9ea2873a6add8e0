#include "image/rotate_image.h"

#include <emmintrin.h>

#include <cstring>

namespace glib {

std::size_t rowStride(std::int32_t width, std::int32_t bitsPerPixel, bool rowsAligned) {
  const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel);
  return rowsAligned ? ((bits + 31) >> 3) & ~static_cast<std::size_t>(3) : (bits + 7) / 8;
}

double uprightAngle(std::uint32_t orientation) {
  switch (orientation & 3) {
    case 1: return -90.0;
    case 3: return 90.0;
    default: return 0.0;
  }
}

int normalisedDegrees(double angle) {
  while (angle < 0.0) angle += 360.0;
  while (angle >= 360.0) angle -= 360.0;
  return static_cast<int>(angle);
}

namespace {

// Pixels are copied in square tiles: a tile's source rows and destination
// rows stay in the cache while it is copied, where a walk down whole source
// columns would fetch a new cache line for every pixel.
constexpr std::int32_t tileSize = 16;

struct TurnGeometry {
  const std::uint8_t* pixels;
  std::size_t sourceStride;
  std::uint8_t* turned;
  std::size_t turnedStride;
  std::int32_t width, height;  // of the source
  int angle;

  // 90: source pixel (row r, column c) goes to destination row c, column
  // height - 1 - r (clockwise); 270: to row width - 1 - c, column r.
  std::uint8_t* destination(std::int32_t r, std::int32_t c, std::size_t pixelBytes) const {
    const std::int32_t row = angle == 90 ? c : width - 1 - c;
    const std::int32_t column = angle == 90 ? height - 1 - r : r;
    return turned + static_cast<std::size_t>(row) * turnedStride + static_cast<std::size_t>(column) * pixelBytes;
  }
  const std::uint8_t* source(std::int32_t r, std::int32_t c, std::size_t pixelBytes) const {
    return pixels + static_cast<std::size_t>(r) * sourceStride + static_cast<std::size_t>(c) * pixelBytes;
  }
};

// Source rows [rowBegin, rowEnd), columns [columnBegin, columnEnd), pixel by
// pixel.
template <std::size_t pixelBytes>
void turnRegion(const TurnGeometry& g, std::int32_t rowBegin, std::int32_t rowEnd, std::int32_t columnBegin,
                std::int32_t columnEnd) {
  for (std::int32_t c = columnBegin; c < columnEnd; ++c)
    for (std::int32_t r = rowBegin; r < rowEnd; ++r)
      std::memcpy(g.destination(r, c, pixelBytes), g.source(r, c, pixelBytes), pixelBytes);
}

template <std::size_t pixelBytes>
void turnInTiles(const TurnGeometry& g) {
  for (std::int32_t r = 0; r < g.height; r += tileSize) {
    const std::int32_t rowEnd = g.height - r > tileSize ? r + tileSize : g.height;
    for (std::int32_t c = 0; c < g.width; c += tileSize)
      turnRegion<pixelBytes>(g, r, rowEnd, c, g.width - c > tileSize ? c + tileSize : g.width);
  }
}

__m128i load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void store(std::uint8_t* at, __m128i pixels) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pixels); }

// The 4 x 4 block of 32-bit pixels from source row r and column c,
// transposed in registers: source column c + k becomes four consecutive
// destination pixels, in source row order for 270 and reversed for 90.
void turnBlock(const TurnGeometry& g, std::int32_t r, std::int32_t c) {
  const std::uint8_t* from = g.source(r, c, 4);
  const __m128i row0 = load(from), row1 = load(from + g.sourceStride), row2 = load(from + 2 * g.sourceStride),
                row3 = load(from + 3 * g.sourceStride);
  const __m128i low01 = _mm_unpacklo_epi32(row0, row1), low23 = _mm_unpacklo_epi32(row2, row3);
  const __m128i high01 = _mm_unpackhi_epi32(row0, row1), high23 = _mm_unpackhi_epi32(row2, row3);
  __m128i columns[4] = {_mm_unpacklo_epi64(low01, low23), _mm_unpackhi_epi64(low01, low23),
                        _mm_unpacklo_epi64(high01, high23), _mm_unpackhi_epi64(high01, high23)};
  // The block's destination pixels start at the one of source row r + 3
  // (90) or r (270); successive source columns go to successive rows (90) or
  // preceding rows (270).
  const bool clockwise = g.angle == 90;
  std::uint8_t* to = g.destination(clockwise ? r + 3 : r, c, 4);
  for (int k = 0; k < 4; ++k) {
    const __m128i column = clockwise ? _mm_shuffle_epi32(columns[k], _MM_SHUFFLE(0, 1, 2, 3)) : columns[k];
    store(clockwise ? to + k * g.turnedStride : to - k * g.turnedStride, column);
  }
}

// Whole 4 x 4 blocks in tiles, each tile column by column so that the
// destination rows it writes are completed while in the cache; the edges of
// a picture whose sides are not multiples of 4 pixel by pixel.
void turn32BitPixels(const TurnGeometry& g) {
  const std::int32_t blockRows = g.height / 4 * 4, blockColumns = g.width / 4 * 4;
  for (std::int32_t r0 = 0; r0 < blockRows; r0 += tileSize) {
    const std::int32_t rowEnd = blockRows - r0 > tileSize ? r0 + tileSize : blockRows;
    for (std::int32_t c0 = 0; c0 < blockColumns; c0 += tileSize) {
      const std::int32_t columnEnd = blockColumns - c0 > tileSize ? c0 + tileSize : blockColumns;
      for (std::int32_t c = c0; c < columnEnd; c += 4)
        for (std::int32_t r = r0; r < rowEnd; r += 4) turnBlock(g, r, c);
    }
  }
  turnRegion<4>(g, 0, g.height, blockColumns, g.width);
  turnRegion<4>(g, blockRows, g.height, 0, blockColumns);
}

// 8-bit samples go through a 64 x 64 tile held in two small buffers of the
// stack: the source rows are copied in whole cache lines, transposed there
// in 16 x 16 blocks, and the tile's columns written out as whole 64-byte
// lines of the destination. Plane rows are a power-of-two multiple of 1024
// bytes apart, so walking them directly would fetch rows that compete for
// the same few cache sets.

// Block (16 rows from `row`, 16 columns from `column`) of `in` into `out`,
// transposed: four rounds of interleaving registers k and k + 8 into 2k and
// 2k + 1 move each byte's row and column bits round by one place, so that
// after the fourth, source column m is register m. For 90 the rows go in
// bottom up, so that each column comes out in destination order.
void transposeBlock(const SampleTile& in, SampleTile& out, std::int32_t row, std::int32_t column, bool clockwise) {
  __m128i rows[16];
  for (int k = 0; k < 16; ++k)
    rows[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(&in.rows[clockwise ? row + 15 - k : row + k][column]));
  for (int round = 0; round < 4; ++round) {
    __m128i interleaved[16];
    for (int k = 0; k < 8; ++k) {
      interleaved[2 * k] = _mm_unpacklo_epi8(rows[k], rows[k + 8]);
      interleaved[2 * k + 1] = _mm_unpackhi_epi8(rows[k], rows[k + 8]);
    }
    for (int k = 0; k < 16; ++k) rows[k] = interleaved[k];
  }
  const std::int32_t at = clockwise ? sampleTileSize - 16 - row : row;
  for (int m = 0; m < 16; ++m) _mm_store_si128(reinterpret_cast<__m128i*>(&out.rows[column + m][at]), rows[m]);
}

// The tile `in` of source rows [r, r + 64) and columns [c, c + 64), turned
// through `out` into the destination. Tile column m starts at the
// destination of source row r + 63 (90) or r (270), in destination row
// c + m (90) or width - 1 - c - m (270).
void storeTurnedTileOf(const TurnGeometry& g, std::int32_t r, std::int32_t c, const SampleTile& in, SampleTile& out) {
  const bool clockwise = g.angle == 90;
  for (std::int32_t row = 0; row < sampleTileSize; row += 16)
    for (std::int32_t column = 0; column < sampleTileSize; column += 16) transposeBlock(in, out, row, column, clockwise);
  std::uint8_t* to = g.destination(clockwise ? r + sampleTileSize - 1 : r, c, 1);
  for (std::int32_t m = 0; m < sampleTileSize; ++m) {
    std::uint8_t* line = clockwise ? to + m * g.turnedStride : to - m * g.turnedStride;
    for (int part = 0; part < sampleTileSize; part += 16)
      store(line + part, _mm_load_si128(reinterpret_cast<const __m128i*>(&out.rows[m][part])));
  }
}

void turnSampleTile(const TurnGeometry& g, std::int32_t r, std::int32_t c, SampleTile& in, SampleTile& out) {
  for (std::int32_t k = 0; k < sampleTileSize; ++k) {
    const std::uint8_t* from = g.source(r + k, c, 1);
    for (int part = 0; part < sampleTileSize; part += 16) store(&in.rows[k][part], load(from + part));
    // The same row of the next tile, fetched while this one is turned.
    _mm_prefetch(reinterpret_cast<const char*>(from + sampleTileSize), _MM_HINT_T0);
  }
  storeTurnedTileOf(g, r, c, in, out);
}

// Whole tiles, then the edges of sides that are not multiples of 64 sample
// by sample.
void turn8BitPixels(const TurnGeometry& g) {
  const std::int32_t tileRows = g.height / sampleTileSize * sampleTileSize;
  const std::int32_t tileColumns = g.width / sampleTileSize * sampleTileSize;
  SampleTile in, out;
  for (std::int32_t r = 0; r < tileRows; r += sampleTileSize)
    for (std::int32_t c = 0; c < tileColumns; c += sampleTileSize) turnSampleTile(g, r, c, in, out);
  turnRegion<1>(g, 0, g.height, tileColumns, g.width);
  turnRegion<1>(g, tileRows, g.height, 0, tileColumns);
}

}  // namespace

void storeTurnedTile(int angle, const SampleTile& tile, std::int32_t r, std::int32_t c, std::int32_t width,
                     std::int32_t height, std::uint8_t* turned) {
  const TurnGeometry geometry{nullptr, 0, turned, rowStride(height, 8, true), width, height, angle};
  SampleTile out;
  storeTurnedTileOf(geometry, r, c, tile, out);
}

void turnSamples(int angle, const std::uint8_t* samples, std::int32_t width, std::int32_t height, std::size_t stride,
                 std::uint8_t* turned) {
  const TurnGeometry geometry{samples, stride, turned, rowStride(height, 8, true), width, height, angle};
  turn8BitPixels(geometry);
}

void RotateImage::rotateRightAngleInto(int angle, const std::uint8_t* pixels, std::int32_t width,
                                       std::int32_t height, std::int32_t bitsPerPixel, bool rowsAligned,
                                       std::uint8_t* turned) {
  const std::size_t sourceStride = rowStride(width, bitsPerPixel, rowsAligned);
  const std::size_t turnedStride = rowStride(height, bitsPerPixel, rowsAligned);
  const TurnGeometry geometry{pixels, sourceStride, turned, turnedStride, width, height, angle};
  switch (bitsPerPixel / 8) {
    case 4: turn32BitPixels(geometry); break;
    case 3: turnInTiles<3>(geometry); break;
    case 2: turnInTiles<2>(geometry); break;
    case 1: turn8BitPixels(geometry); break;
    default: break;
  }
}

bool RotateImage::rotateRightAngle(int angle, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                   std::int32_t bitsPerPixel, bool rowsAligned, VirtualBlock& turned,
                                   std::int32_t& newWidth, std::int32_t& newHeight) {
  newWidth = height;
  newHeight = width;
  turned.reset();
  const std::size_t turnedStride = rowStride(newWidth, bitsPerPixel, rowsAligned);
  turned.reset(platform::virtualAllocate(turnedStride * static_cast<std::size_t>(newHeight)));
  if (turned.get() == nullptr) return false;
  rotateRightAngleInto(angle, pixels, width, height, bitsPerPixel, rowsAligned, turned.get());
  return true;
}

}  // namespace glib
