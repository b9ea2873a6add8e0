/*
 * Drives the disc-image reader with one fuzz input and turns each broken promise of its interface
 * into a text. runDiscImage splits the input into cue and image, opens them from memory and passes
 * the result to readPictures, which compares what the listing says with what reading delivers. A
 * refused image or a failed read is acceptable as long as it gives a reason. encodeDiscInput
 * builds inputs in the layout that runDiscImage takes apart.
 */
#include "fuzz/disc_target/disc_image_target.h"

#include "disc/disc_image.h"

#include <algorithm>

namespace kelp::fuzz {

namespace {

constexpr std::size_t picturesRead = 8;

std::string readPictures(const disc::DiscImage& image) {
  std::vector<disc::DiscFile> files(image.pictures().begin(),
                                    image.pictures().begin() + std::min(picturesRead, image.pictures().size()));
  // The overview is added after the cap, so it is read even when eight pictures precede it.
  if (image.overview()) files.push_back(*image.overview());
  for (const disc::DiscFile& file : files) {
    // The length comparison comes before the subtraction, which would otherwise wrap for a path
    // shorter than its name.
    if (file.name.empty() || file.path.size() < file.name.size() ||
        file.path.compare(file.path.size() - file.name.size(), file.name.size(), file.name) != 0)
      return "a file listed without its name at the end of its path: " + file.path;
    std::vector<std::uint8_t> bytes;
    disc::SectorReport report;
    std::string error;
    bool read = image.readFile(file, bytes, report, error);
    // The last sector may be partly used, hence the minimum: a 5000-byte file with 3 held sectors
    // must give 5000 bytes, with 2 held sectors 4096.
    const std::uint64_t held = std::min<std::uint64_t>(file.size, static_cast<std::uint64_t>(report.heldSectors) * 2048);
    if (read && (bytes.size() != held || report.missingSectors != file.missingSectors))
      return "a file read back at another size than the image holds of it";
    if (read && !file.partial() && bytes.size() != file.size) return "a whole file read back at another size";
    if (!read && error.empty()) return "a failed read without a reason";
    if (bytes.size() > disc::largestPicture) return "a file larger than any picture was read";
  }
  if (image.sessionCount() < 1 || image.sessionCount() > disc::mostSessions) return "a session count out of range";
  return "";
}

}  // namespace

std::string runDiscImage(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return "";
  // A length prefix larger than the input is clamped, so any two bytes are usable: in a 10-byte
  // input a prefix of 500 makes all 8 remaining bytes cue text and leaves the image empty.
  const std::size_t cueLength = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string cue(reinterpret_cast<const char*>(data + 2), cueLength);
  const std::vector<std::uint8_t> bytes(data + 2 + cueLength, data + size);
  std::string error;
  std::unique_ptr<disc::DiscImage> image;
  if (cueLength == 0) {
    image = disc::DiscImage::fromImage(std::make_unique<disc::MemorySource>(bytes), error);
  } else {
    auto opener = [&bytes](const std::string& name, std::string& openError) -> std::unique_ptr<disc::ByteSource> {
      if (name.find("missing") != std::string::npos) {
        openError = "the cue names '" + name + "', which is missing";
        return nullptr;
      }
      return std::make_unique<disc::MemorySource>(bytes);
    };
    image = disc::DiscImage::fromCueSheet(cue, opener, error);
  }
  if (!image) return error.empty() ? "an image refused without a reason" : "";
  return readPictures(*image);
}

std::vector<std::uint8_t> encodeDiscInput(const std::string& cue, const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> input(2 + cue.size() + image.size());
  // The low byte comes first, as runDiscImage reads it: 300 is stored as 44 and 1. Two bytes hold
  // the length, so a cue must not exceed 65535 bytes.
  input[0] = static_cast<std::uint8_t>(cue.size());
  input[1] = static_cast<std::uint8_t>(cue.size() >> 8);
  std::copy(cue.begin(), cue.end(), input.begin() + 2);
  std::copy(image.begin(), image.end(), input.begin() + 2 + static_cast<std::ptrdiff_t>(cue.size()));
  return input;
}

}  // namespace kelp::fuzz
