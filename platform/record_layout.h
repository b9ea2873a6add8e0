// The records shared with the host have two layouts: the fixed 32-bit one of
// a 32-bit build (4-byte pointers, the layout 32-bit hosts were written
// against) and the platform's natural layout of a 64-bit build (8-byte
// pointers, aligned to 8). Every check of an offset or size names both, so a
// change to a record that updates one figure and not the other fails in the
// build of the other width.
#pragma once

#include <cstddef>

namespace platform {

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "the records are laid out for 32-bit and 64-bit pointers");

// The figure of this build's width: bytes32 with 4-byte pointers, bytes64 with 8-byte ones.
constexpr std::size_t layout(std::size_t bytes32, std::size_t bytes64) {
  return sizeof(void*) == 4 ? bytes32 : bytes64;
}

}  // namespace platform
