#include "pcd/plane_upsampler.h"

#include <cstring>

namespace pcd {
namespace {

// Source row y of width w becomes output row 2y. Filled from the right end
// leftwards, each output pair (2x, 2x + 1) overwrites only source samples at
// or beyond x, which are no longer needed; in row 0 source and output share
// bytes, so both neighbours are read before the pair is stored.
void widenRow(const std::uint8_t* source, std::uint8_t* output, std::uint32_t w) {
  std::uint8_t last = source[w - 1];
  output[2 * w - 2] = last;
  output[2 * w - 1] = last;
  for (std::uint32_t x = w - 1; x-- > 0;) {
    std::uint32_t left = source[x];
    std::uint32_t right = source[x + 1];
    output[2 * x] = static_cast<std::uint8_t>(left);
    output[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
  }
}

// The row between two widened rows: even samples average the two above and
// below, odd samples the four surrounding even-column samples.
void fillBetween(const std::uint8_t* above, const std::uint8_t* below, std::uint8_t* row, std::uint32_t width) {
  std::uint32_t x = 0;
  for (; x + 2 < width; x += 2) {
    std::uint32_t even = above[x] + below[x];
    row[x] = static_cast<std::uint8_t>((even + 1) >> 1);
    row[x + 1] = static_cast<std::uint8_t>((even + above[x + 2] + below[x + 2] + 2) >> 2);
  }
  row[x] = static_cast<std::uint8_t>((above[x] + below[x] + 1) >> 1);
  row[x + 1] = static_cast<std::uint8_t>((above[x + 1] + below[x + 1] + 1) >> 1);
}

}  // namespace

void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane) {
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const std::uint32_t width = 2 * sourceWidth;
  // Bottom-up, so that output row 2y only covers source rows already widened.
  for (std::uint32_t y = sourceHeight; y-- > 0;)
    widenRow(plane + y * stride, plane + 2 * y * stride, sourceWidth);
  for (std::uint32_t y = 0; y + 1 < sourceHeight; ++y) {
    std::uint8_t* above = plane + 2 * y * stride;
    fillBetween(above, above + 2 * stride, above + stride, width);
  }
  std::uint8_t* lastEven = plane + (2 * sourceHeight - 2) * stride;
  std::memcpy(lastEven + stride, lastEven, width);
}

}  // namespace pcd
