#include "image/rotate_image.h"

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

bool RotateImage::rotateRightAngle(int angle, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                   std::int32_t bitsPerPixel, bool rowsAligned, VirtualBlock& turned,
                                   std::int32_t& newWidth, std::int32_t& newHeight) {
  newWidth = height;
  newHeight = width;
  turned.reset();
  const std::size_t sourceStride = rowStride(width, bitsPerPixel, rowsAligned);
  const std::size_t turnedStride = rowStride(newWidth, bitsPerPixel, rowsAligned);
  turned.reset(platform::virtualAllocate(turnedStride * static_cast<std::size_t>(newHeight)));
  if (turned.get() == nullptr) return false;

  const std::size_t pixelBytes = static_cast<std::size_t>(bitsPerPixel / 8);
  for (std::int32_t i = 0; i < newHeight; ++i) {
    std::uint8_t* row = turned.get() + static_cast<std::size_t>(i) * turnedStride;
    for (std::int32_t j = 0; j < newWidth; ++j) {
      // 90: destination row i is source column i read from the bottom up;
      // 270: it is source column width - 1 - i read from the top down.
      const std::int32_t sourceRow = angle == 90 ? height - 1 - j : j;
      const std::int32_t sourceColumn = angle == 90 ? i : width - 1 - i;
      std::memcpy(row + static_cast<std::size_t>(j) * pixelBytes,
                  pixels + static_cast<std::size_t>(sourceRow) * sourceStride +
                      static_cast<std::size_t>(sourceColumn) * pixelBytes,
                  pixelBytes);
    }
  }
  return true;
}

}  // namespace glib
