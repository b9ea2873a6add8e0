// TIFF through libtiff: 8-bit RGB (RGBA at 32 bits),
// Deflate with the horizontal predictor, the picture's tags (DateTime,
// Software, ImageDescription, Make, Model, Copyright; an EXIF directory with
// DateTimeOriginal and CreateDate) and an sRGB ICC profile. The strips are compressed here,
// on the idle cores, with libdeflate as libtiff's own codec does it, and
// handed to libtiff whole (TIFFWriteRawStrip), in order, as soon as they and
// the strips before them are done. libtiff writes into memory,
// which it may seek in; the finished file then goes to the sink in one
// piece, so standard output works as well as a file.
#include "host/output/library_encoders.h"
#include "host/output/parallel_strips.h"
#include "host/output/srgb_profile.h"
#include "host/output/strip_rows.h"
#include "host/output/tag_text.h"
#include "host/output/tiff_library.h"

#include <libdeflate.h>

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <new>
#include <vector>

namespace host::output {

namespace {

struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

MemoryFile& memoryOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t readMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile& file = memoryOf(handle);
  if (size < 0 || file.at > file.bytes.size()) return -1;
  std::size_t count = std::min(static_cast<std::size_t>(size), file.bytes.size() - file.at);
  std::memcpy(data, file.bytes.data() + file.at, count);
  file.at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeMemory(thandle_t handle, void* data, tmsize_t size) {
  MemoryFile& file = memoryOf(handle);
  if (size < 0) return -1;
  try {
    std::size_t end = file.at + static_cast<std::size_t>(size);
    if (end < file.at) return -1;
    if (end > file.bytes.size()) file.bytes.resize(end);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(file.bytes.data() + file.at, data, static_cast<std::size_t>(size));
  file.at += static_cast<std::size_t>(size);
  return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& file = memoryOf(handle);
  std::uint64_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? file.bytes.size() : 0;
  std::uint64_t target = base + offset;
  if (target > 0xFFFFFFFFu) return static_cast<toff_t>(-1);
  file.at = static_cast<std::size_t>(target);
  return target;
}

int closeMemory(thandle_t) { return 0; }
toff_t sizeOfMemory(thandle_t handle) { return memoryOf(handle).bytes.size(); }
int mapMemory(thandle_t, void**, toff_t*) { return 0; }
void unmapMemory(thandle_t, void*, toff_t) {}

struct TiffMessages {
  char first[256] = {0};
};

int onTiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<TiffMessages*>(userData);
  if (messages->first[0] == '\0') {
    char text[200];
    std::vsnprintf(text, sizeof(text), format, arguments);
    std::snprintf(messages->first, sizeof(messages->first), "libtiff: %s%s%s", module ? module : "",
                  module ? ": " : "", text);
  }
  return 1;
}

int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFree {
  const TiffCalls* calls;
  void operator()(TIFFOpenOptions* options) const { calls->openOptionsFree(options); }
};
struct TiffClose {
  const TiffCalls* calls;
  void operator()(TIFF* tiff) const { calls->close(tiff); }
};

// Strips of about 256 KiB.
std::int32_t tiffRowsPerStrip(const Picture& picture) {
  std::size_t rowBytes = static_cast<std::size_t>(picture.width) * picture.bytesPerPixel();
  return static_cast<std::int32_t>(std::max<std::size_t>(1, (256u * 1024u) / std::max<std::size_t>(1, rowBytes)));
}

int deflateLevel(Compression compression) {
  switch (compression) {
    case Compression::Fast: return 1;
    case Compression::Default: return 6;
    case Compression::Best: return 9;
  }
  return 1;
}

// The picture's own tags in the image directory; only those with a value.
bool setTextFields(const TiffCalls& lib, TIFF* tiff, const PictureTags& tags) {
  std::optional<std::int64_t> modified = tags.modifyDate();
  const struct {
    ttag_t tag;
    std::string text;
  } fields[] = {
      {TIFFTAG_SOFTWARE, shortenedText(tags.software, 1000)},
      {TIFFTAG_DATETIME, modified ? tagDateTime(*modified) : ""},
      {TIFFTAG_IMAGEDESCRIPTION, shortenedText(tags.source, 4000)},
      {TIFFTAG_MAKE, shortenedText(tags.make, 1000)},
      {TIFFTAG_MODEL, shortenedText(tags.model, 1000)},
      {TIFFTAG_COPYRIGHT, shortenedText(tags.copyright, 1000)},
  };
  for (const auto& field : fields)
    if (!field.text.empty() && !lib.setField(tiff, field.tag, field.text.c_str())) return false;
  return true;
}

// The EXIF directory, written before the image directory that points to it
// (a TIFF reader follows the pointer, wherever it leads); its offset goes to
// `offset`. Nothing is written when there is no date.
bool writeExifDirectory(const TiffCalls& lib, TIFF* tiff, const PictureTags& tags, std::uint64_t& offset) {
  offset = 0;
  if (!tags.date) return true;
  std::string date = tagDateTime(*tags.date);
  bool written = lib.createExifDirectory(tiff) == 0 && lib.setField(tiff, EXIFTAG_EXIFVERSION, "0231") &&
                 lib.setField(tiff, EXIFTAG_DATETIMEORIGINAL, date.c_str()) &&
                 lib.setField(tiff, EXIFTAG_DATETIMEDIGITIZED, date.c_str()) &&
                 lib.setField(tiff, EXIFTAG_OFFSETTIMEORIGINAL, "+00:00") &&
                 lib.setField(tiff, EXIFTAG_OFFSETTIMEDIGITIZED, "+00:00") && lib.writeCustomDirectory(tiff, &offset);
  // The image's directory starts afresh, with libtiff's own fields.
  lib.freeDirectory(tiff);
  return lib.createDirectory(tiff) == 0 && written;
}

bool setFields(const TiffCalls& lib, TIFF* tiff, const EncodeJob& job, std::uint64_t exifDirectory) {
  const Picture& picture = job.picture;
  bool alpha = picture.bitsPerPixel == 32;
  std::uint16_t samples = alpha ? 4 : 3;
  std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  const std::vector<std::uint8_t>& profile = srgbProfile();
  bool set = lib.setField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width)) &&
             lib.setField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height)) &&
             lib.setField(tiff, TIFFTAG_BITSPERSAMPLE, 8) && lib.setField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples) &&
             lib.setField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
             lib.setField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             lib.setField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
             lib.setField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
             lib.setField(tiff, TIFFTAG_ZIPQUALITY, deflateLevel(job.settings.compression)) &&
             lib.setField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
             lib.setField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(tiffRowsPerStrip(picture))) &&
             lib.setField(tiff, TIFFTAG_XRESOLUTION, 72.0) && lib.setField(tiff, TIFFTAG_YRESOLUTION, 72.0) &&
             lib.setField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
             lib.setField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data()) &&
             setTextFields(lib, tiff, job.tags);
  if (set && alpha) set = lib.setField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  if (set && exifDirectory != 0) set = lib.setField(tiff, TIFFTAG_EXIFIFD, exifDirectory);
  return set;
}

// libtiff's Deflate codec on a whole strip compresses it with libdeflate at
// the level asked for, and one above it from 6 on, so as to match zlib's
// files; a strip made here is the one TIFFWriteEncodedStrip makes.
int libdeflateLevel(Compression compression) {
  int level = deflateLevel(compression);
  return level >= 6 ? level + 1 : level;
}

// One thread's compressor, kept across the strips it compresses.
class ThreadCompressor {
 public:
  ~ThreadCompressor() {
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
  }
  libdeflate_compressor* at(int level) {
    if (compressor_ != nullptr && level_ == level) return compressor_;
    if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
    compressor_ = libdeflate_alloc_compressor(level);
    level_ = level;
    return compressor_;
  }

 private:
  libdeflate_compressor* compressor_ = nullptr;
  int level_ = 0;
};

// The horizontal predictor on one row: every sample less the same sample of
// the pixel to its left, sixteen bytes at a time (`row` and `to` apart).
void predictRow(const std::uint8_t* row, std::size_t length, std::size_t pixelBytes, std::uint8_t* to) {
  std::size_t i = 0;
  for (; i < pixelBytes && i < length; ++i) to[i] = row[i];
  for (; i + 16 <= length; i += 16) {
    __m128i sample = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - pixelBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_sub_epi8(sample, left));
  }
  for (; i < length; ++i) to[i] = static_cast<std::uint8_t>(row[i] - row[i - pixelBytes]);
}

// The picture's strips, red first, each run through the horizontal
// predictor (every sample less the same sample of the pixel to its left)
// and deflated as a zlib stream of its own, as TIFF's Deflate strips are.
class TiffStrips {
 public:
  TiffStrips(const Picture& picture, Compression compression)
      : picture_(picture), level_(libdeflateLevel(compression)), rowsPerStrip_(tiffRowsPerStrip(picture)) {
    strips_.resize(stripCount(picture.height, rowsPerStrip_));
    finished_.reset(new std::atomic<bool>[strips_.size()]);
    for (std::size_t i = 0; i < strips_.size(); ++i) finished_[i] = false;
  }

  std::size_t count() const { return strips_.size(); }
  std::int32_t rowsPerStrip() const { return rowsPerStrip_; }

  // On the calling thread: the strips finished so far that follow the ones
  // written, into the file in order, each let go once it is there (its
  // memory serves the strips still to come). False when libtiff failed.
  bool writeFinished(const TiffCalls& lib, TIFF* tiff) {
    for (; written_ < strips_.size(); ++written_) {
      if (!finished_[written_].load(std::memory_order_acquire)) return true;
      std::vector<std::uint8_t>& strip = strips_[written_];
      if (lib.writeRawStrip(tiff, static_cast<std::uint32_t>(written_), strip.data(),
                            static_cast<tmsize_t>(strip.size())) < 0)
        return false;
      std::vector<std::uint8_t>().swap(strip);
    }
    return true;
  }
  bool allWritten() const { return written_ == strips_.size(); }

  bool compress(std::size_t index) {
    try {
      thread_local ThreadCompressor threadCompressor;
      libdeflate_compressor* compressor = threadCompressor.at(level_);
      if (compressor == nullptr) return false;
      const StripRows rows = stripRows(index, picture_.height, rowsPerStrip_);
      const std::size_t rowBytes = static_cast<std::size_t>(picture_.width) * picture_.bytesPerPixel();
      // The thread's buffers, kept from strip to strip: no fresh pages for each.
      thread_local std::vector<std::uint8_t> redFirst;
      thread_local std::vector<std::uint8_t> predicted;
      redFirst.resize(rowBytes);
      predicted.resize(rowBytes * static_cast<std::size_t>(rows.end - rows.first));
      for (std::int32_t y = rows.first; y < rows.end; ++y) {
        rowRedFirst(picture_, y, redFirst.data());
        predictRow(redFirst.data(), rowBytes, picture_.bytesPerPixel(),
                   predicted.data() + rowBytes * static_cast<std::size_t>(y - rows.first));
      }
      // Compressed into the thread's scratch and kept at its own size, so
      // that the strips together hold no more than the file will.
      thread_local std::vector<std::uint8_t> scratch;
      scratch.resize(libdeflate_zlib_compress_bound(compressor, predicted.size()));
      std::size_t size =
          libdeflate_zlib_compress(compressor, predicted.data(), predicted.size(), scratch.data(), scratch.size());
      if (size == 0) return false;
      strips_[index].assign(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(size));
      finished_[index].store(true, std::memory_order_release);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

 private:
  const Picture& picture_;
  const int level_;
  const std::int32_t rowsPerStrip_;
  std::vector<std::vector<std::uint8_t>> strips_;
  std::unique_ptr<std::atomic<bool>[]> finished_;
  std::size_t written_ = 0;  // strips in the file, on the calling thread
};

// The strips compressed on the idle cores and written as they finish, then
// the file's directory. `writerFailed` tells libtiff's failures from a strip
// that could not be made.
bool compressAndWriteStrips(const TiffCalls& lib, TIFF* tiff, TiffStrips& strips, EncodeJob& job,
                            bool& writerFailed) {
  const std::int32_t rowsPerStrip = strips.rowsPerStrip();
  bool compressed = forEachStrip(
      strips.count(), [&](std::size_t index) { return strips.compress(index); },
      [&](std::size_t done) {
        if (!strips.writeFinished(lib, tiff)) {
          writerFailed = true;
          return false;
        }
        return job.keepGoing(rowsOfStrips(done, job.picture.height, rowsPerStrip));
      });
  if (job.cancelled || writerFailed) return false;
  if (!compressed) {
    job.failForMemory();
    return false;
  }
  writerFailed = !strips.writeFinished(lib, tiff) || !strips.allWritten() || lib.flush(tiff) != 1;
  return !writerFailed;
}

}  // namespace

bool encodeTiff(EncodeJob& job) {
  std::string unavailable;
  const TiffCalls* const calls = tiffCalls(unavailable);
  if (calls == nullptr) {
    job.fail(unavailable);
    return false;
  }
  const TiffCalls& lib = *calls;
  TiffMessages messages;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(lib.openOptionsAlloc(), OptionsFree{calls});
  if (!options) {
    job.failForMemory();
    return false;
  }
  lib.setErrorHandler(options.get(), onTiffError, &messages);
  lib.setWarningHandler(options.get(), onTiffWarning, &messages);
  TiffStrips strips(job.picture, job.settings.compression);
  MemoryFile memory;
  // Room for the strips (incompressible ones a little larger than the
  // samples), the tags and the profile: the file grows without copies.
  const std::size_t samples = static_cast<std::size_t>(job.picture.width) * job.picture.bytesPerPixel() *
                              static_cast<std::size_t>(job.picture.height);
  memory.bytes.reserve(samples + samples / 64 + srgbProfile().size() + 64 * 1024);
  bool written = false;
  bool writerFailed = false;
  std::uint64_t exifDirectory = 0;
  {
    std::unique_ptr<TIFF, TiffClose> tiff(lib.clientOpenExt("picture", "w", &memory, readMemory, writeMemory,
                                                            seekMemory, closeMemory, sizeOfMemory, mapMemory,
                                                            unmapMemory, options.get()),
                                          TiffClose{calls});
    writerFailed = !(tiff && writeExifDirectory(lib, tiff.get(), job.tags, exifDirectory) &&
                     setFields(lib, tiff.get(), job, exifDirectory));
    written = !writerFailed && compressAndWriteStrips(lib, tiff.get(), strips, job, writerFailed);
  }
  if (!written && !writerFailed) return false;  // cancelled, or a strip could not be made
  if (job.cancelled) return false;
  if (!written || messages.first[0] != '\0') {
    job.fail(messages.first[0] != '\0' ? messages.first : "libtiff could not write the picture");
    return false;
  }
  return job.sink.write(memory.bytes.data(), memory.bytes.size()) && job.keepGoing(job.picture.height);
}

}  // namespace host::output
