// The tone curve of the colour conversion: a rounded linear combination of
// the PhotoYCC samples, 0 to 350, becomes an output byte.
#pragma once

#include <cstdint>

namespace pcd {

constexpr int toneTableSize = 351;
constexpr int largestToneIndex = toneTableSize - 1;

extern const std::uint8_t toneTable[toneTableSize];

}  // namespace pcd
