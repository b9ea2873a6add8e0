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

}  // namespace pcd
