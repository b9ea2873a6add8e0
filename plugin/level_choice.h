// How the two loaders pick the Photo CD resolution level to decode.
#pragma once

#include "plugin/host_records.h"
#include "plugin/pcd_info.h"

#include <cstdint>

namespace kelp {

// LoadImageData: the first available entry of the probed record (levels 0 to
// 6 in order) that is at least as wide and as high as the request, its size
// written back into the request. Level 3 (Base) when the request is null
// (nothing written), when it asks for nothing (width and height both at most
// 0: the Base entry's size is written back), or when no entry is big enough
// (the request is left as it was).
std::uint32_t chooseRequestedLevel(const glib::PCDInfo& info, SizeRequest* request);

// LoadImageThumbnail: level 1 (Base/16) unless the context carries a thumbnail
// size; then the level of 1 to 6 whose landscape size is at least as near as
// every smaller level in both width and height, the larger level winning a tie.
// Neither the orientation nor the levels the file holds are consulted.
std::uint32_t chooseThumbnailLevel(const LoadContext& context);

}  // namespace kelp
