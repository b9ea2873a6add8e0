// An ICC profile of sRGB, for the formats whose only colour tag is an
// embedded profile (TIFF).
#pragma once

#include <cstdint>
#include <vector>

namespace host::output {

// A version 2 display profile: the sRGB primaries adapted to D50, D50 white
// and the sRGB tone curve as a table of 1024 steps; described as
// "sRGB IEC61966-2.1".
const std::vector<std::uint8_t>& srgbProfile();

}  // namespace host::output
