#include "image/image_record.h"

#include "platform/memory.h"

namespace glib {
namespace {

bool isImageDepth(std::int32_t bitsPerPixel) {
  return bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32;
}

}  // namespace

// The record never owns a buffer it is built around: ownsData stays 0 from the
// start, so a failure while recordText or recordBytes are built (they throw
// gen::genlib_out_of_memory) leaves the caller's buffer alone, and the caller,
// who still holds it, gives it back the right way. The buffer is taken only
// once both are built.
ImageRecord::ImageRecord(void* image, std::int32_t depth, std::int32_t imageWidth, std::int32_t imageHeight,
                         std::uint8_t alignedRows)
    : bitsPerPixel(released),
      width(0),
      height(0),
      ownsData(0),
      pixels(nullptr),
      metafile(nullptr),
      hostFlag1(1),
      hostFlag2(0),
      rowsAligned(1),
      hostValue1(0),
      hostValue2(256),
      hostValue3(0),
      recordText(),
      recordBytes(64, 32),
      hostValue4(-1),
      hostValue5(10),
      resolutionX(72.0),
      resolutionY(72.0) {
  if (isImageDepth(depth)) adoptImage(image, depth, imageWidth, imageHeight, alignedRows);
}

ImageRecord::~ImageRecord() { releaseImage(); }

void ImageRecord::adoptImage(void* newPixels, std::int32_t newBitsPerPixel, std::int32_t newWidth,
                             std::int32_t newHeight, std::uint8_t newRowsAligned) {
  releaseImage();
  height = newHeight;
  width = newWidth;
  bitsPerPixel = newBitsPerPixel;
  rowsAligned = newRowsAligned;
  pixels = newPixels;
}

void ImageRecord::releaseImage() {
  if (ownsData != 0) {
    if (pixels != nullptr) platform::virtualRelease(pixels);
    if (metafile != nullptr) DeleteEnhMetaFile(metafile);
  }
  pixels = nullptr;
  metafile = nullptr;
  bitsPerPixel = released;
}

}  // namespace glib
