// The straightforward form of each stage that the plug-in runs in a fast
// form: the residual pass with its byte-by-byte bit reader and linear code
// search, the in-place doubling sample by sample, the colour conversion
// through per-call double factor tables, and the quarter turn pixel by pixel.
// Each is the plain algorithm with the plug-in's own interface, so the
// equality tests can require the fast forms to deliver the same bytes, the
// same result codes, the same stream positions and the same progress reports.
#pragma once

#include "plugin/progress.h"
#include "plugin/result_codes.h"
#include "stream/vstream.h"

#include <cstdint>
#include <vector>

namespace exact {

kelp::ResultCode decodeResiduals(VStream& stream, std::uint32_t width, std::uint32_t passRows, std::uint8_t* luma,
                                 std::uint8_t* chroma1, std::uint8_t* chroma2, const kelp::ProgressReporter& progress);

void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane);

bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress);

// The turned picture of newWidth x newHeight pixels at aligned or packed rows,
// bytes beyond each row's last pixel zero.
std::vector<std::uint8_t> rotateRightAngle(int angle, const std::uint8_t* pixels, std::int32_t width,
                                           std::int32_t height, std::int32_t bitsPerPixel, bool rowsAligned);

// A whole load the driver's way with the straightforward stages: the bitmap
// (bits per pixel 24 or 32) of `level` of a picture file, turned upright when
// the file says so, or empty when the decode fails. readPlanes is the
// plug-in's own.
struct Decoded {
  kelp::ResultCode result = kelp::RCOK;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bitmap;
};
Decoded decodeLevel(const std::vector<std::uint8_t>& file, std::uint32_t level, std::int32_t bitsPerPixel);

}  // namespace exact
