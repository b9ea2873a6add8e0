// Where an encoder puts the bytes of a file, and what each encoder is handed.
#pragma once

#include "host/output/image_output.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host::output {

// Bytes in the caller's memory, one of the pieces of a gathered write.
struct BytePiece {
  const void* data;
  std::size_t size;
};

// How far a gathered write has gone: the first piece not wholly written and
// the bytes of it already written.
struct PieceCursor {
  std::size_t next = 0;
  std::size_t offset = 0;

  // After `written` more bytes of the `count` pieces; pieces of no bytes are
  // passed over. True once every piece is written.
  bool advance(const BytePiece* pieces, std::size_t count, std::size_t written) {
    while (next < count && written >= pieces[next].size - offset) {
      written -= pieces[next].size - offset;
      offset = 0;
      ++next;
    }
    offset += written;
    return next == count;
  }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False once a write has failed; failure() then says why.
  virtual bool write(const void* data, std::size_t size) = 0;
  // The pieces one after another, the same bytes as a write of each in
  // turn; a sink may hand them on from where they lie instead of copying
  // them into a buffer first.
  virtual bool writePieces(const BytePiece* pieces, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      if (!write(pieces[i].data, pieces[i].size)) return false;
    return true;
  }
  virtual const std::string& failure() const = 0;
};

// One picture on its way into a sink.
struct EncodeJob {
  EncodeJob(const Picture& picture, const PictureTags& tags, const EncodeSettings& settings, ByteSink& sink,
            const std::function<bool(std::int32_t, std::int32_t)>& progress)
      : picture(picture), tags(tags), settings(settings), sink(sink), progress(progress) {}

  const Picture& picture;
  const PictureTags& tags;
  const EncodeSettings& settings;
  ByteSink& sink;
  const std::function<bool(std::int32_t, std::int32_t)>& progress;
  bool cancelled = false;
  std::string error;  // the encoder's reason, when the sink has none

  // False, and cancelled, when the progress callback asks to stop.
  bool keepGoing(std::int32_t rowsDone) {
    if (progress && !progress(rowsDone, picture.height)) cancelled = true;
    return !cancelled;
  }
  void fail(const std::string& why) {
    if (error.empty()) error = why;
  }
  void failForMemory() {
    fail("out of memory");
    outOfMemory = true;
  }
  bool outOfMemory = false;
};

// How many rows an encoder writes between two progress calls.
constexpr std::int32_t rowsPerProgressStep = 64;

// kelp's own BMP writer, on every platform.
bool encodeBmp(EncodeJob& job);
// PNG, JPEG and TIFF through the platform's back end.
bool encodeWithBackEnd(ImageFormat format, EncodeJob& job);

}  // namespace host::output
