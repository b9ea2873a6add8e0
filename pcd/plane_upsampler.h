#pragma once

#include <cstdint>

namespace pcd {

// Doubles the w x h picture in the top-left corner of `plane` (row stride
// `stride`) into 2w x 2h in place: even samples copied, odd ones the rounded
// average of their neighbours, right and bottom edges repeated. The plane must
// have room for 2h rows of 2w samples at that stride.
void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane);

// The same doubling of the w x h picture at `plane` (row stride `stride`),
// written turned by `angle` (90 or 270, as glib::RotateImage turns) into
// `turned`, a separate block of 2w rows of 2h samples (rounded up to whole
// words): the bytes upsample2x and then the quarter turn would give, without
// the doubled plane in between. `plane` is only read.
void upsample2xTurned(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride,
                      const std::uint8_t* plane, int angle, std::uint8_t* turned);

}  // namespace pcd
