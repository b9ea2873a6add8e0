// Turning a picture that lies on its side upright: a quarter turn of the
// converted bitmap into a new buffer, which the driver copies back.
#pragma once

#include "platform/memory.h"

#include <cstddef>
#include <cstdint>

namespace glib {

// Owns one block from platform::virtualAllocate and gives it back with
// platform::virtualRelease.
class VirtualBlock {
 public:
  VirtualBlock() = default;
  ~VirtualBlock() { platform::virtualRelease(block_); }
  VirtualBlock(const VirtualBlock&) = delete;
  VirtualBlock& operator=(const VirtualBlock&) = delete;

  std::uint8_t* get() const { return static_cast<std::uint8_t*>(block_); }
  void reset(void* block = nullptr) {
    platform::virtualRelease(block_);
    block_ = block;
  }

 private:
  void* block_ = nullptr;
};

// Bytes per row of `width` pixels: rounded up to whole 32-bit words when the
// rows are aligned, to whole bytes when packed.
std::size_t rowStride(std::int32_t width, std::int32_t bitsPerPixel, bool rowsAligned);

// The turn that sets a picture of the given orientation (0 to 3) upright, in
// degrees: -90 for 1, +90 for 3, 0 (no turn) for 0 and 2.
double uprightAngle(std::uint32_t orientation);
// The angle brought into [0, 360) and truncated to whole degrees: -90 gives 270.
int normalisedDegrees(double angle);

// A square of 8-bit samples for kernels that make the samples they turn.
constexpr std::int32_t sampleTileSize = 64;
struct SampleTile {
  alignas(16) std::uint8_t rows[sampleTileSize][sampleTileSize];
};
// Writes `tile`, the samples of rows [r, r + 64) and columns [c, c + 64) of
// a width x height 8-bit picture, into `turned`, that picture turned by
// `angle` (90 or 270) with rows of (stride of `height`) bytes.
void storeTurnedTile(int angle, const SampleTile& tile, std::int32_t r, std::int32_t c, std::int32_t width,
                     std::int32_t height, std::uint8_t* turned);

// Turns the width x height 8-bit samples at `samples` (rows `stride` bytes
// apart, only read) by `angle` (90 or 270) into `turned`, a separate block
// whose rows are (stride of `height`) bytes apart.
void turnSamples(int angle, const std::uint8_t* samples, std::int32_t width, std::int32_t height, std::size_t stride,
                 std::uint8_t* turned);

class RotateImage {
 public:
  RotateImage() = default;
  virtual ~RotateImage() = default;
  RotateImage(const RotateImage&) = delete;
  RotateImage& operator=(const RotateImage&) = delete;

  // Turns the width x height picture at `pixels` (only read) by `angle`, 90
  // (clockwise, row 0 being the top) or 270, into a new zero-filled block
  // held by `turned`. newWidth and newHeight (the old height and width) are
  // set first; false, with `turned` empty, when the block cannot be had.
  bool rotateRightAngle(int angle, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                        std::int32_t bitsPerPixel, bool rowsAligned, VirtualBlock& turned, std::int32_t& newWidth,
                        std::int32_t& newHeight);
  // The same turn into `turned`, a block of at least (stride of `height`) x
  // `width` bytes that the caller holds, apart from `pixels`. Bytes of a
  // turned row beyond its last pixel are left as they are.
  void rotateRightAngleInto(int angle, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                            std::int32_t bitsPerPixel, bool rowsAligned, std::uint8_t* turned);
};

}  // namespace glib
