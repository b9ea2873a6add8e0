// What the host knows of a picture besides its pixels: the information its
// header records and the date it goes by, read once for info, every output
// and the contact sheet.
#pragma once

#include "host/inputs/picture_date.h"
#include "host/inputs/picture_information.h"
#include "host/inputs/picture_source.h"

#include <cstdint>
#include <optional>

namespace host {

struct PictureFacts {
  std::optional<PictureInformation> information;  // empty for a missing, cut or damaged sector
  PictureDate date;
};

// Reads the information sector through `input` (opened from `source`); a
// picture that cannot be read there simply has no information.
PictureFacts readPictureFacts(const PictureSource& source, const PluginInput& input);
// The same when the time to judge a scan time by is given.
PictureFacts readPictureFacts(const PictureSource& source, const PluginInput& input, std::int64_t now);

}  // namespace host
