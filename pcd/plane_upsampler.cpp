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

#include <cstddef>

namespace pcd {
namespace {

// Output row 2y from source row y, in separate memory.
void widenRow(const std::uint8_t* __restrict source, std::uint8_t* __restrict output, std::uint32_t w) {
  for (std::uint32_t x = 0; x + 1 < w; ++x) {
    const unsigned left = source[x], right = source[x + 1];
    output[2 * x] = static_cast<std::uint8_t>(left);
    output[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
  }
  output[2 * w - 2] = output[2 * w - 1] = source[w - 1];
}

// Output row 2y + 1 from source rows y and y + 1, in separate memory.
void betweenRow(const std::uint8_t* __restrict above, const std::uint8_t* __restrict below,
                std::uint8_t* __restrict output, std::uint32_t w) {
  for (std::uint32_t x = 0; x + 1 < w; ++x) {
    const unsigned vertical = above[x] + below[x];
    output[2 * x] = static_cast<std::uint8_t>((vertical + 1) >> 1);
    output[2 * x + 1] = static_cast<std::uint8_t>((vertical + above[x + 1] + below[x + 1] + 2) >> 2);
  }
  output[2 * w - 2] = output[2 * w - 1] = static_cast<std::uint8_t>((above[w - 1] + below[w - 1] + 1) >> 1);
}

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

}  // namespace pcd
