// Reads the low-resolution image data of one level into the three planes.
#pragma once

#include "plugin/progress.h"
#include "plugin/result_codes.h"
#include "stream/vstream.h"

#include <cstdint>

namespace pcd {

// `stream` stands at the level's image data (the Base data for levels 4 to 6).
// Fills the top-left corner of each plane, at row stride `width`: the whole
// level for levels 0 to 3, the 768 x 512 Base picture for levels 4 to 6.
// Makes the "loading..." step reports; returns RCOK, USRA when the host
// cancelled, or BADI when the stream ran out of data (cancelled or not).
kelp::ResultCode readPlanes(VStream& stream, std::uint32_t level, std::uint8_t* luma, std::uint8_t* chroma1,
                            std::uint8_t* chroma2, std::uint32_t width, std::uint32_t height,
                            const kelp::ProgressReporter& progress);

}  // namespace pcd
