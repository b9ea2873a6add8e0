#pragma once

#include <cstdint>

namespace pcd {

// Doubles the w x h picture in the top-left corner of `plane` (row stride
// `stride`) into 2w x 2h in place: even samples copied, odd ones the rounded
// average of their neighbours, right and bottom edges repeated. The plane must
// have room for 2h rows of 2w samples at that stride.
void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane);

}  // namespace pcd
