/*
 * Picks an image format from a name and carries a picture, or bytes that are already complete,
 * into an output file. Both writers take the same path: open an OutputFile, fill it as the
 * encoder's ByteSink, then commit it. Nothing is written unless open answers Written, and a return
 * before commit leaves the file uncompleted.
 */
#include "host/output/image_output.h"

#include "host/core/ascii_text.h"
#include "host/output/byte_sink.h"
#include "host/output/output_file.h"

#include <new>

namespace host {

std::optional<ImageFormat> imageFormatNamed(const std::string& name) {
  std::string lower = asciiLowerCase(name);
  if (lower == "png") return ImageFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return ImageFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return ImageFormat::Tiff;
  if (lower == "bmp") return ImageFormat::Bmp;
  return std::nullopt;
}

const char* imageFormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "png";
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Tiff: return "tif";
    case ImageFormat::Bmp: return "bmp";
  }
  return "png";
}

std::string softwareName() { return std::string("kelp ") + KELP_VERSION; }

Problem writeProblem(const std::string& path, const WriteOutcome& written) {
  return {ProblemKind::CannotWrite, path, "cannot be written (" + written.reason + ")"};
}

WriteOutcome writeImage(const std::string& path, ImageFormat format, const Picture& picture, const PictureTags& tags,
                        const EncodeSettings& settings, const WritePolicy& policy) {
  WriteOutcome outcome;
  output::OutputFile file;
  outcome.status = file.open(path, policy, outcome.reason);
  if (outcome.status != WriteStatus::Written) return outcome;
  output::EncodeJob job{picture, tags, settings, file, policy.progress};
  bool encoded = false;
  try {
    encoded = format == ImageFormat::Bmp ? output::encodeBmp(job) : output::encodeWithBackEnd(format, job);
  } catch (const std::bad_alloc&) {
    job.failForMemory();
  }
  // Tested before `encoded`, since a stopped encoder also returns false and would otherwise be
  // reported as Failed. A stop at the last progress call, with every row written, still lands
  // here.
  if (job.cancelled) {
    outcome.status = WriteStatus::Cancelled;
    return outcome;  // the file's destructor removes what was written
  }
  if (!encoded) {
    outcome.status = WriteStatus::Failed;
    // The sink's reason comes first because it is closer to the cause: when a write fails under
    // libpng, job.error only says "the file could not be written".
    outcome.reason = !file.failure().empty() ? file.failure()
                     : !job.error.empty()    ? job.error
                                             : "the picture could not be encoded";
    // A sink failure outranks the memory shortage, as more memory would not cure it.
    outcome.outOfMemory = job.outOfMemory && file.failure().empty();
    return outcome;
  }
  // Dated with the picture's own date, not modifyDate().
  outcome.status = file.commit(tags.date, outcome.reason);
  return outcome;
}

WriteOutcome writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                            std::optional<std::int64_t> modified, const WritePolicy& policy) {
  WriteOutcome outcome;
  output::OutputFile file;
  outcome.status = file.open(path, policy, outcome.reason);
  if (outcome.status != WriteStatus::Written) return outcome;
  if (!file.write(bytes.data(), bytes.size())) {
    outcome.status = WriteStatus::Failed;
    outcome.reason = file.failure();
    return outcome;
  }
  outcome.status = file.commit(modified, outcome.reason);
  return outcome;
}

}  // namespace host
