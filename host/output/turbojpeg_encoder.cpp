// JPEG through libjpeg-turbo's TurboJPEG API, with the EXIF block (libexif's)
// placed after the JFIF header.
#include "host/output/exif_block.h"
#include "host/output/library_encoders.h"

#include <turbojpeg.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace host::output {

namespace {

struct CompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
struct JpegBufferFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// Half the bitmap's bytes, within what tjAlloc takes.
int firstBufferSize(const Picture& picture) {
  const std::size_t half = picture.stride * static_cast<std::size_t>(picture.height) / 2;
  return static_cast<int>(std::min<std::size_t>(half, std::numeric_limits<int>::max()));
}

}  // namespace

bool encodeJpeg(EncodeJob& job) {
  const Picture& picture = job.picture;
  if (!job.keepGoing(0)) return false;
  std::unique_ptr<void, CompressorCloser> compressor(tjInitCompress());
  if (!compressor) {
    job.fail(std::string("libjpeg-turbo: ") + tjGetErrorStr2(nullptr));
    return false;
  }
  // TurboJPEG starts with 4 KB and doubles its buffer whenever it is full,
  // copying what it holds: for a 16Base picture at the default quality about
  // 8 MB copied and 15 MB touched in 4 KB pages, which with -j were the most
  // of the workers' page faults. It starts here with half the bitmap, which
  // holds the JPEG of all but the noisiest pictures, and grows as before
  // beyond it; only the pages it writes are touched.
  std::unique_ptr<unsigned char, JpegBufferFree> first(tjAlloc(firstBufferSize(picture)));
  unsigned char* jpeg = first.get();
  unsigned long size = first ? static_cast<unsigned long>(firstBufferSize(picture)) : 0;
  // JPEG has no alpha: a 32-bit picture's fourth byte is left out.
  int pixelFormat = picture.bitsPerPixel == 32 ? TJPF_BGRX : TJPF_BGR;
  int subsampling = job.settings.jpegSubsampling == ChromaSubsampling::Half420 ? TJSAMP_420 : TJSAMP_444;
  int failed = tjCompress2(compressor.get(), picture.pixels.get(), picture.width, static_cast<int>(picture.stride),
                           picture.height, pixelFormat, &jpeg, &size, subsampling, job.settings.jpegQuality, 0);
  // A grown buffer is TurboJPEG's own, which it leaves to the caller.
  std::unique_ptr<unsigned char, JpegBufferFree> grown(jpeg == first.get() ? nullptr : jpeg);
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
