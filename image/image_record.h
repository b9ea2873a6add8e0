// ImageRecord: the record (1160 bytes in a 32-bit build, 1192 in a 64-bit one) in which a decoded picture is handed to
// the host. It refers to the host's bitmap without owning it.
#pragma once

#include "gen/array.h"
#include "gen/basic_string.h"
#include "platform/platform.h"
#include "platform/record_layout.h"

#include <cstddef>
#include <cstdint>

namespace glib {

class ImageRecord {
 public:
  // Builds a record around a pixel buffer that the caller keeps: the buffer
  // is adopted, not copied, and the record never frees it, not even when the
  // construction of its text or byte array fails. bitsPerPixel is 1, 4, 8, 24
  // or 32; other depths leave the record without an image.
  ImageRecord(void* pixels, std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height,
              std::uint8_t rowsAligned);
  ~ImageRecord();

  ImageRecord(const ImageRecord&) = delete;
  ImageRecord& operator=(const ImageRecord&) = delete;

  // Gives up the image: frees pixels and metafile only when the record owns
  // them (a VirtualAlloc block and an enhanced metafile), then clears both and
  // sets bitsPerPixel to -1.
  void releaseImage();

  static constexpr std::int32_t released = -1;

  std::int32_t bitsPerPixel;
  std::int32_t width;
  std::int32_t height;
  std::uint8_t ownsData;
  std::uint8_t padding13[3];
  void* pixels;
  HENHMETAFILE metafile;
  std::uint8_t palette[1024];
  std::uint8_t hostFlag1;
  std::uint8_t hostFlag2;
  std::uint8_t rowsAligned;
  std::uint8_t padding1051;
  std::uint32_t hostValue1;
  std::uint32_t hostValue2;
  std::uint32_t hostValue3;
  std::uint8_t hostReserved1064[4];
  gen::basic_string<char> recordText;
  gen::array<unsigned char> recordBytes;
  std::uint8_t hostReserved1116[8];
  std::int32_t hostValue4;
  std::uint8_t hostReserved1128[8];
  std::uint32_t hostValue5;
  std::uint8_t hostReserved1140[4];
  double resolutionX;
  double resolutionY;

 private:
  void adoptImage(void* pixels, std::int32_t bitsPerPixel, std::int32_t width, std::int32_t height,
                  std::uint8_t rowsAligned);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ImageRecord) == platform::layout(1160, 1192));
static_assert(offsetof(ImageRecord, bitsPerPixel) == platform::layout(0, 0));
static_assert(offsetof(ImageRecord, width) == platform::layout(4, 4));
static_assert(offsetof(ImageRecord, height) == platform::layout(8, 8));
static_assert(offsetof(ImageRecord, ownsData) == platform::layout(12, 12));
static_assert(offsetof(ImageRecord, pixels) == platform::layout(16, 16));
static_assert(offsetof(ImageRecord, metafile) == platform::layout(20, 24));
static_assert(offsetof(ImageRecord, palette) == platform::layout(24, 32));
static_assert(offsetof(ImageRecord, hostFlag1) == platform::layout(1048, 1056));
static_assert(offsetof(ImageRecord, hostFlag2) == platform::layout(1049, 1057));
static_assert(offsetof(ImageRecord, rowsAligned) == platform::layout(1050, 1058));
static_assert(offsetof(ImageRecord, hostValue1) == platform::layout(1052, 1060));
static_assert(offsetof(ImageRecord, hostValue2) == platform::layout(1056, 1064));
static_assert(offsetof(ImageRecord, hostValue3) == platform::layout(1060, 1068));
static_assert(offsetof(ImageRecord, recordText) == platform::layout(1068, 1080));
static_assert(offsetof(ImageRecord, recordBytes) == platform::layout(1092, 1112));
static_assert(offsetof(ImageRecord, hostValue4) == platform::layout(1124, 1152));
static_assert(offsetof(ImageRecord, hostValue5) == platform::layout(1136, 1164));
static_assert(offsetof(ImageRecord, resolutionX) == platform::layout(1144, 1176));
static_assert(offsetof(ImageRecord, resolutionY) == platform::layout(1152, 1184));
static_assert(sizeof(gen::array<unsigned char>) == platform::layout(24, 32));
static_assert(sizeof(HENHMETAFILE) == platform::layout(4, 8));
#pragma GCC diagnostic pop

}  // namespace glib
