// The back end on every system: libpng, libjpeg-turbo and libtiff; BMP is kelp's own.
#include "host/output/library_encoders.h"

namespace host::output {

bool encodeWithBackEnd(ImageFormat format, EncodeJob& job) {
  switch (format) {
    case ImageFormat::Png: return encodePng(job);
    case ImageFormat::Jpeg: return encodeJpeg(job);
    case ImageFormat::Tiff: return encodeTiff(job);
    case ImageFormat::Bmp: return encodeBmp(job);
  }
  return false;
}

}  // namespace host::output
