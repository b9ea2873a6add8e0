// JPEG through libjpeg-turbo's TurboJPEG API, with the EXIF block (libexif's)
// placed after the JFIF header.
#include "host/output/exif_block.h"
#include "host/output/library_encoders.h"

#include <turbojpeg.h>

#include <memory>

namespace host::output {

namespace {

struct CompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct JpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

bool encodeJpeg(EncodeJob& job) {
  const Picture& picture = job.picture;
  if (!job.keepGoing(0)) return false;
  std::unique_ptr<void, CompressorCloser> compressor(tjInitCompress());
  if (!compressor) {
    job.fail(std::string("libjpeg-turbo: ") + tjGetErrorStr2(nullptr));
    return false;
  }
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // JPEG has no alpha: a 32-bit picture's fourth byte is left out.
  int pixelFormat = picture.bitsPerPixel == 32 ? TJPF_BGRX : TJPF_BGR;
  int subsampling = job.settings.jpegSubsampling == ChromaSubsampling::Half420 ? TJSAMP_420 : TJSAMP_444;
  int failed = tjCompress2(compressor.get(), picture.pixels.get(), picture.width, static_cast<int>(picture.stride),
                           picture.height, pixelFormat, &jpeg, &size, subsampling, job.settings.jpegQuality, 0);
  std::unique_ptr<unsigned char, JpegBufferFree> owned(jpeg);
  if (failed != 0) {
    job.fail(std::string("libjpeg-turbo: ") + tjGetErrorStr2(compressor.get()));
    return false;
  }
  std::size_t insertAt = segmentPosition(jpeg, size);
  if (insertAt == 0) {
    job.fail("libjpeg-turbo did not write a JPEG file");
    return false;
  }
  std::vector<std::uint8_t> exif = exifSegment(job.tags);
  if (exif.empty()) {
    job.failForMemory();
    return false;
  }
  return job.sink.write(jpeg, insertAt) && job.sink.write(exif.data(), exif.size()) &&
         job.sink.write(jpeg + insertAt, size - insertAt) && job.keepGoing(picture.height);
}

}  // namespace host::output
