// The last decoding step: three full-size PhotoYCC planes become the host's
// 24-bit BGR or 32-bit BGRA pixels through the tone curve.
#pragma once

#include "plugin/progress.h"

#include <cstdint>

namespace pcd {

// Writes width x height pixels into `bitmap`, pixel i from sample i of each
// plane: blue, green, red (and 255 when bitsPerPixel is 32; any other depth
// gives 3-byte pixels). Reports the "prepare..." phase through `progress`
// (its record is always given, its interval may be 0). Returns false when the
// host cancelled; the pixels from there on are left untouched.
bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress);

// The conversion's row function: `count` pixels at `pixels`, pixel k from
// sample k of each of the three runs, 4 bytes each when bitsPerPixel is 32,
// otherwise 3. Writes no byte beyond the last pixel.
void yccToPixels(std::uint8_t* pixels, std::int32_t bitsPerPixel, std::uint32_t count, const std::uint8_t* luma,
                 const std::uint8_t* chroma1, const std::uint8_t* chroma2);

// Where the pixels of a conversion come from: converts the pixels [begin,
// end) of the picture, counted in memory order, into the bitmap.
class PixelRuns {
 public:
  virtual void convert(std::uint32_t begin, std::uint32_t end) = 0;

 protected:
  ~PixelRuns() = default;
};

// The "prepare..." phase of a width x height conversion whose pixels `runs`
// makes: the reports of yccToBitmap, with the runs between them. Returns
// false when the host cancelled.
bool convertInRuns(std::uint32_t width, std::uint32_t height, PixelRuns& runs, const kelp::ProgressReporter& progress);

}  // namespace pcd
