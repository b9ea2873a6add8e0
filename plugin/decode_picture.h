// The decode pipeline behind both loaders.
#pragma once

#include "plugin/host_records.h"
#include "plugin/result_codes.h"
#include "stream/vstream.h"

#include <cstdint>

namespace kelp {

// `stream` stands at the start of a Photo CD file. Decodes `level` (0 to 6;
// normalised as the file kind requires) into a bitmap from the host's
// allocBitmap and appends its ImageRecord to context.images. Returns RCOK,
// BADI, USRA, OMEM or IERR, having released everything it allocated; never
// lets an exception out.
ResultCode decodePicture(VStream& stream, LoadContext& context, std::uint32_t level);

}  // namespace kelp
