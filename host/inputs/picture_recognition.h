// Telling a Photo CD picture from a stranger before any loader sees it, the
// way an image application does: the file's first bytes are matched against
// the signature pattern that the plug-in registered. An overview file (the
// disc's index of small pictures) carries a signature of its own at byte 0
// and is recognised apart.
#pragma once

#include "host/inputs/picture_source.h"
#include "host/inputs/signature_pattern.h"
#include "host/plugin/plugin_library.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

enum class PictureKind { Picture, Overview, Stranger, Unreadable };

struct Recognition {
  PictureKind kind = PictureKind::Stranger;
  // For a stranger "is not a Photo CD picture (no PCD_IPI at byte 2048)",
  // for a file that cannot be read why.
  std::string problem;
  std::uint64_t fileSize = 0;
  std::uint32_t overviewPictures = 0;  // for an overview file
  // The picture's attribute byte (3586), when the file reaches it: its
  // orientation and the largest resolution it was written with.
  std::optional<std::uint8_t> attributes;
  // A file the pattern refuses, handed to the plug-in all the same (--force).
  bool forced = false;
};

// An overview file's pictures are 96 x 64 (turned like any picture); the
// plug-in decodes the first of them.
constexpr int overviewWidth = 96;
constexpr int overviewHeight = 64;

class PictureRecogniser {
 public:
  // The recogniser for the format the plug-in registers; nothing, with the
  // reason, when it registers none. With `force` a file the pattern refuses
  // is still handed to the plug-in (--force), which judges it itself.
  static std::optional<PictureRecogniser> forPlugin(const PluginLibrary& plugin, std::string& error,
                                                    bool force = false);

  Recognition recognise(const PluginInput& input) const;

 private:
  PictureRecogniser(const std::string& pattern, bool force) : pattern_(pattern), force_(force) {}
  SignaturePattern pattern_;
  bool force_ = false;
};

// How many 96 x 64 pictures an overview file of `fileSize` bytes holds.
std::uint32_t overviewPictureCount(std::uint64_t fileSize);

}  // namespace host
