// Writing a decoded picture as PNG, JPEG, TIFF or BMP, or a file's bytes as
// they are: the one output interface of the host. Behind it are libpng,
// libjpeg-turbo and libtiff on every system, the same versions on Windows as
// on Linux, so both write the same files; BMP is kelp's own. Commands reach
// it through the output plan (host/output/output_plan.h).
//
// Writing never loses a file: a picture goes to a temporary name beside its
// final one and is renamed only when it is complete, so a full disk, a crash
// or Ctrl-C leaves nothing under the final name; an existing file is replaced
// only when asked, and a file that was there before is never removed by a
// failure. A device (/dev/null) is written straight, and "-" is standard
// output.
#pragma once

#include "host/core/picture.h"
#include "host/core/problem.h"
#include "host/output/input_identities.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

enum class ImageFormat { Png, Jpeg, Tiff, Bmp };

// "png", "jpg" / "jpeg", "tif" / "tiff" or "bmp", in any letter case.
std::optional<ImageFormat> imageFormatNamed(const std::string& name);
// The file extension that the format is written with, without the dot.
const char* imageFormatExtension(ImageFormat format);

// How hard PNG's and TIFF's Deflate works: fast (the default) writes a
// somewhat larger file several times faster than default, best the smallest.
enum class Compression { Fast, Default, Best };
enum class ChromaSubsampling { None444, Half420 };

struct EncodeSettings {
  int jpegQuality = 92;  // 1 to 100
  ChromaSubsampling jpegSubsampling = ChromaSubsampling::None444;
  Compression compression = Compression::Fast;
};

// What the file says about itself besides its pixels, which are display RGB
// (sRGB) and tagged so in every format that can say it.
struct PictureTags {
  std::string software;  // "kelp 0.1.0"
  std::string source;    // the picture it was made from (with its disc's label and path); empty for none
  // The picture's date (its scan time where known), seconds since
  // 1970-01-01 UTC: DateTimeOriginal and CreateDate, and the file's
  // modification time.
  std::optional<std::int64_t> date;
  // When the picture was last changed (ModifyDate, TIFF's DateTime); `date`
  // when empty.
  std::optional<std::int64_t> modified;
  std::string make;       // the scanner's vendor ("KODAK")
  std::string model;      // the scanner's product
  std::string comment;    // film, medium and photofinisher
  std::string copyright;  // set only where the picture says restrictions apply

  std::optional<std::int64_t> modifyDate() const { return modified ? modified : date; }
};

// What the program's "kelp x.y.z" is, for PictureTags::software.
std::string softwareName();

// Watches a temporary file from the moment it exists, so that an end forced
// meanwhile (Ctrl-C) can remove it; made by the caller's watchTemporaryFile.
class TemporaryFileWatch {
 public:
  virtual ~TemporaryFileWatch() = default;
  // Runs the step that completes the file (its rename to the final name) so
  // that a forced end comes wholly before or wholly after it; returns what
  // the step returned.
  virtual bool finish(const std::function<bool()>& lastStep) = 0;
};

struct WritePolicy {
  bool overwrite = false;  // an existing regular file is replaced only then
  // Called between parts of the picture with rows done of rows; false stops
  // the write (Ctrl-C), which then leaves nothing behind.
  std::function<bool(std::int32_t done, std::int32_t total)> progress;
  // Set to watch the temporary file; nothing watches it when empty.
  std::function<std::unique_ptr<TemporaryFileWatch>(const std::string& temporaryName)> watchTemporaryFile;
  // Run as the file becomes complete under its final name (inside the
  // watch's finish step), to count it together with its being finished.
  std::function<void()> whenWritten;
  // The files the run reads: a name that is one of them is refused, whatever
  // overwrite says. Nothing is refused when null.
  const InputIdentities* inputs = nullptr;
};

enum class WriteStatus {
  Written,
  Skipped,    // the file exists and overwrite was not asked for; it is kept
  Failed,     // reason says why; nothing is left under the final name that was not there before
  Cancelled,  // the progress callback said stop
  Refused,    // the name is one of the run's inputs (reason says which); nothing is written
};

struct WriteOutcome {
  WriteStatus status = WriteStatus::Failed;
  std::string reason;  // for Failed: "No space left on device"; for Skipped: why
  bool outOfMemory = false;  // Failed for want of memory (it may do with more)
};

// The problem of a failed write: PATH, "cannot be written (REASON)".
Problem writeProblem(const std::string& path, const WriteOutcome& written);

// Writes `picture` (blue first, as the plug-in delivers it; left unchanged)
// to `path`, or to standard output when `path` is "-". --depth 32 pictures
// keep their alpha in PNG and TIFF; JPEG drops it.
WriteOutcome writeImage(const std::string& path, ImageFormat format, const Picture& picture, const PictureTags& tags,
                        const EncodeSettings& settings, const WritePolicy& policy);

// Writes `bytes` as they are (a file copied out of a disc image) the same
// careful way, dated `modified` (seconds since 1970-01-01 UTC) when given.
WriteOutcome writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                            std::optional<std::int64_t> modified, const WritePolicy& policy);

}  // namespace host
