#include "pcd/plane_upsampler.h"

#include "tests/support/reference_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Plane = std::vector<std::uint8_t>;

// Doubles a packed w x h picture in place, in a plane of the given stride
// whose unused bytes hold a marker, and returns the 2w x 2h result packed.
Plane doubledInPlace(const Plane& source, std::uint32_t w, std::uint32_t h, std::uint32_t stride, Plane* whole = nullptr) {
  Plane plane(static_cast<std::size_t>(stride) * 2 * h + 1, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) plane[y * stride + x] = source[y * w + x];
  pcd::upsample2x(w, h, stride, plane.data());
  Plane out;
  for (std::uint32_t y = 0; y < 2 * h; ++y)
    out.insert(out.end(), plane.begin() + y * stride, plane.begin() + y * stride + 2 * w);
  if (whole != nullptr) *whole = plane;
  return out;
}

struct ExampleCase {
  const char* name;
  std::uint32_t w, h;
  Plane source;
  Plane expected;
};

TEST(Upsample2x, DocumentedExamples) {
  const ExampleCase cases[] = {
      {"2 x 2", 2, 2, {10, 20, 30, 40}, {10, 15, 20, 20, 20, 25, 30, 30, 30, 35, 40, 40, 30, 35, 40, 40}},
      {"one sample wide", 1, 2, {7, 9}, {7, 7, 8, 8, 9, 9, 9, 9}},
      {"one row", 4, 1, {10, 20, 30, 40}, {10, 15, 20, 25, 30, 35, 40, 40, 10, 15, 20, 25, 30, 35, 40, 40}},
      {"a single sample", 1, 1, {200}, {200, 200, 200, 200}},
      // Rounding halves up, and the odd samples of a new row come from the four
      // even-column samples around them: (0 + 255 + 1 + 0 + 2) >> 2 = 64.
      {"rounding", 2, 2, {0, 1, 255, 0}, {0, 1, 1, 1, 128, 64, 1, 1, 255, 128, 0, 0, 255, 128, 0, 0}},
  };
  for (const ExampleCase& c : cases) {
    EXPECT_EQ(doubledInPlace(c.source, c.w, c.h, 2 * c.w), c.expected) << c.name;
    EXPECT_EQ(reference::doubled(c.source, c.w, c.h), c.expected) << c.name << " (reference)";
  }
}

TEST(Upsample2x, InPlaceMatchesTheOutOfPlaceDoublingAtAnyStride) {
  std::mt19937 random(4);
  struct Size {
    std::uint32_t w, h, stride;
  };
  const Size sizes[] = {{3, 5, 6}, {5, 3, 17}, {48, 32, 96}, {96, 64, 192}, {384, 256, 768}, {192, 128, 1536}};
  for (const Size& size : sizes) {
    Plane source(static_cast<std::size_t>(size.w) * size.h);
    for (auto& sample : source) sample = static_cast<std::uint8_t>(random());
    Plane whole;
    EXPECT_EQ(doubledInPlace(source, size.w, size.h, size.stride, &whole), reference::doubled(source, size.w, size.h))
        << size.w << " x " << size.h << " at stride " << size.stride;
    // Nothing beyond 2w samples of a row, nor past the 2h rows, is written.
    for (std::uint32_t y = 0; y < 2 * size.h; ++y)
      for (std::uint32_t x = 2 * size.w; x < size.stride; ++x)
        ASSERT_EQ(whole[y * size.stride + x], 0xEE) << "row " << y << " column " << x;
    EXPECT_EQ(whole.back(), 0xEE);
  }
}

}  // namespace
