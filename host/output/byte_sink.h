// Where an encoder puts the bytes of a file, and what each encoder is handed.
#pragma once

#include "host/output/image_output.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace host::output {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False once a write has failed; failure() then says why.
  virtual bool write(const void* data, std::size_t size) = 0;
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
