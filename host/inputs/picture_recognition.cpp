/*
 * Decides from a file's first bytes whether it is a picture, an overview file, a stranger or
 * unreadable. forPlugin takes the pattern from the plug-in's first registration; recognise then
 * reads the start once and tests in a fixed order: failed read, overview signature, pattern.
 * Forcing overrides only the last of these.
 */
#include "host/inputs/picture_recognition.h"

#include "host/inputs/held_levels.h"
#include "host/plugin/filter_registration.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr char overviewSignature[] = "PCD_OPA";
// Leaves out the terminating zero that sizeof counts, since the file need not hold one there.
constexpr std::size_t overviewSignatureLength = sizeof(overviewSignature) - 1;
// The overview pictures follow one another from byte 10240, each stored as
// 96 x 64 luminance and two 48 x 32 chrominance planes.
constexpr std::uint64_t firstOverviewPicture = 10240;
// 6144 bytes of luminance and twice 1536 of chrominance, 9216 in all.
constexpr std::uint64_t overviewPictureBytes = overviewWidth * overviewHeight * 3 / 2;
// What the plug-in itself looks for in a picture file, whatever stands before.
constexpr char pictureSignature[] = "PCD_IPI";
constexpr std::size_t pictureSignatureOffset = 2048;
constexpr std::size_t pictureSignatureLength = sizeof(pictureSignature) - 1;

bool carriesPictureSignature(const std::vector<std::uint8_t>& start) {
  return start.size() >= pictureSignatureOffset + pictureSignatureLength &&
         std::memcmp(start.data() + pictureSignatureOffset, pictureSignature, pictureSignatureLength) == 0;
}

}  // namespace

std::uint32_t overviewPictureCount(std::uint64_t fileSize) {
  // The subtraction below is unsigned and would wrap to a huge count for a shorter file. An
  // incomplete last picture is not counted: 30000 bytes give 19760 / 9216 = 2.
  if (fileSize < firstOverviewPicture) return 0;
  std::uint64_t count = (fileSize - firstOverviewPicture) / overviewPictureBytes;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
}

std::optional<PictureRecogniser> PictureRecogniser::forPlugin(const PluginLibrary& plugin, std::string& error,
                                                             bool force) {
  std::optional<std::vector<FilterRegistration>> registrations = readFilterRegistrations(plugin, error);
  if (!registrations) return std::nullopt;
  if (registrations->empty() || registrations->front().signaturePattern.empty()) {
    error = "the plug-in " + plugin.path() + " registers no signature pattern";
    return std::nullopt;
  }
  return PictureRecogniser(registrations->front().signaturePattern, force);
}

Recognition PictureRecogniser::recognise(const PluginInput& input) const {
  Recognition recognition;
  std::vector<std::uint8_t> start;
  std::string error;
  // One read long enough for every test below, whichever reaches furthest. The tests still go by
  // the size of start, not by this figure.
  const std::size_t wanted = std::max({pattern_.length(), overviewSignatureLength,
                                       pictureSignatureOffset + pictureSignatureLength,
                                       static_cast<std::size_t>(attributeByteOffset + 1)});
  if (!input.readStart(wanted, start, recognition.fileSize, error)) {
    recognition.kind = PictureKind::Unreadable;
    recognition.problem = error;
    return recognition;
  }
  // Tested before the pattern, so an overview file keeps its own kind even under force, and its
  // attributes stay unset.
  if (start.size() >= overviewSignatureLength &&
      std::memcmp(start.data(), overviewSignature, overviewSignatureLength) == 0) {
    recognition.kind = PictureKind::Overview;
    recognition.overviewPictures = overviewPictureCount(recognition.fileSize);
    return recognition;
  }
  if (start.size() > attributeByteOffset) recognition.attributes = start[attributeByteOffset];
  // An empty mismatch means the pattern fits. A fitting file is not marked as forced even when
  // force is on.
  std::string mismatch = pattern_.mismatch(start.data(), start.size());
  if (mismatch.empty() || force_) {
    recognition.kind = PictureKind::Picture;
    recognition.forced = !mismatch.empty();
  } else {
    // The kind needs no setting here: it is still the default, Stranger.
    recognition.problem = "is not a Photo CD picture (" + mismatch + ")";
    // Some copies carry the picture but not the bytes before it that the
    // pattern asks for; the plug-in may still read them.
    if (carriesPictureSignature(start)) recognition.problem += "; --force hands it to the plug-in anyway";
  }
  return recognition;
}

}  // namespace host
