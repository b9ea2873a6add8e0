// One load through LoadImageData or LoadImageThumbnail, done the way the
// plug-in's contract asks of a host: a fresh context whose image list and
// bitmaps the host owns, the bitmap rule checked afterwards, and the image
// record released once its picture has been taken over.
#pragma once

#include "host/core/load_phase.h"
#include "host/core/picture.h"
#include "host/inputs/picture_source.h"
#include "host/plugin/plugin_library.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// Receives the reports of one load; answers false to stop it.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual bool onProgress(LoadPhase phase, std::int32_t current, std::uint32_t total) = 0;
};

struct LoadRequest {
  enum class Kind {
    Base,       // LoadImageData without a size request: 768 x 512
    Size,       // LoadImageData with width x height
    Thumbnail,  // LoadImageThumbnail aiming at width x height
  };
  Kind kind = Kind::Base;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool wants32Bit = false;
};

struct LoadOutcome {
  KelpResultCode result = KELP_IERR;
  Picture picture;             // set when result is KELP_RCOK
  std::string contractBreach;  // not empty when the plug-in broke the host contract
  // The step of the last report that the listener answered with "stop". A
  // load that then failed was cancelled: USRA while the picture was read,
  // BADI while its colours were converted.
  std::optional<LoadPhase> stoppedIn;
};

LoadOutcome loadPicture(const PluginLibrary& plugin, const PluginInput& input, const LoadRequest& request,
                        ProgressListener* listener);

}  // namespace host
