// The six result codes of the file exports: four-character codes whose most
// significant byte is the first letter.
#pragma once

#include <cstdint>

namespace kelp {

using ResultCode = std::uint32_t;

constexpr ResultCode fourCharacterCode(const char (&letters)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3]));
}

constexpr ResultCode RCOK = fourCharacterCode("RCOK");  // success
constexpr ResultCode BADI = fourCharacterCode("BADI");  // not a decodable Photo CD picture
constexpr ResultCode MISS = fourCharacterCode("MISS");  // the input file cannot be opened
constexpr ResultCode USRA = fourCharacterCode("USRA");  // cancelled while the base planes were read
constexpr ResultCode OMEM = fourCharacterCode("OMEM");  // out of memory
constexpr ResultCode IERR = fourCharacterCode("IERR");  // no memory to turn the picture upright

static_assert(RCOK == 0x52434F4Bu && BADI == 0x42414449u && MISS == 0x4D495353u);
static_assert(USRA == 0x55535241u && OMEM == 0x4F4D454Du && IERR == 0x49455252u);

}  // namespace kelp
