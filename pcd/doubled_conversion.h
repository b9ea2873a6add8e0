// The conversions that double planes into the bitmap a band of rows at a
// time: 64Base from the 16Base planes, so that no 64Base plane is ever held,
// and every lower level from its half-size chroma planes.
#pragma once

#include "pcd/plane_upsampler.h"
#include "plugin/progress.h"

#include <cstddef>
#include <cstdint>

namespace pcd {

// The picture that is doubled: luma `width` x `height` samples at
// `lumaStride`, both chroma planes half as wide and half as high at
// `chromaStride`. Luma is doubled once, chroma twice.
struct HalfSizePlanes {
  const std::uint8_t* luma;
  const std::uint8_t* chroma1;
  const std::uint8_t* chroma2;
  std::uint32_t width, height;
  std::uint32_t lumaStride, chromaStride;
};

// The bytes of the band block that yccToBitmapDoubled needs for a picture
// whose rows are at most `doubledWidth` pixels long.
std::size_t doubledConversionBandBytes(std::uint32_t doubledWidth);

// Writes the 2 width x 2 height pixels of the doubled `planes` into `bitmap`,
// as yccToBitmap converts the doubled planes, with the doublings' shift for
// planes that were turned before (plane_upsampler.h). `band` is a block of
// doubledConversionBandBytes(2 x width) bytes. The "prepare..." reports count
// the pixels of a `reportedWidth` x `reportedHeight` picture (the picture as
// stored, whose rows the interval counts, turned or not). Returns false when
// the host cancelled; the pixels from there on are left untouched.
bool yccToBitmapDoubled(std::uint8_t* bitmap, std::int32_t bitsPerPixel, const HalfSizePlanes& planes,
                        DoublingShift shift, std::uint8_t* band, std::uint32_t reportedWidth,
                        std::uint32_t reportedHeight, const kelp::ProgressReporter& progress);

// The conversion up to 16Base: luma `width` x `height` samples in memory
// order, both chroma planes half as wide and half as high at row stride
// `width`, each chroma plane doubled into a band of rows as the conversion
// goes, so that no full-size chroma plane is made. The bytes and reports of
// upsample2x of both chroma planes followed by yccToBitmap. `band` is a block
// of chromaDoubledBandBytes(width) bytes.
std::size_t chromaDoubledBandBytes(std::uint32_t width);
bool yccToBitmapChromaDoubled(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width,
                              std::uint32_t height, const std::uint8_t* luma, const std::uint8_t* chroma1,
                              const std::uint8_t* chroma2, std::uint8_t* band, const kelp::ProgressReporter& progress);

}  // namespace pcd
