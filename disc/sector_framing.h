// How a disc image stores its sectors. Every Photo CD sector carries 2048
// bytes of user data; images differ in what surrounds them:
//   cooked       2048 bytes: the user data alone (.iso)
//   rawMode1     2352 bytes: sync, header, data at 16, EDC over 0..2063, ECC
//   rawMode2     2352 bytes: sync, header, subheader twice, data at 24 (Form 1),
//                EDC over 16..2071 (subheader, data)
//   mode2Form1   2336 bytes: the raw Mode 2 sector without sync and header,
//                data at 8, EDC over 0..2055
// The framing is told from the data (sync pattern, mode byte, where the volume
// descriptor lies), never from the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace disc {

class ByteSource;

constexpr std::size_t userDataSize = 2048;
constexpr std::size_t rawSectorSize = 2352;
constexpr std::size_t mode2SectorSize = 2336;
// Sector addresses in a raw header count from 00:02:00, the start of the
// first track's data.
constexpr std::int64_t headerAddressOffset = 150;

enum class Framing { cooked, rawMode1, rawMode2, mode2Form1 };

std::size_t sectorSize(Framing framing);
std::size_t userDataOffset(Framing framing);
const char* framingName(Framing framing);
bool hasHeader(Framing framing);

// The reflected CRC-32 of ECMA-130 (polynomial 0xD8018001, no inversion).
std::uint32_t edcChecksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0);

// What one stored sector says about itself.
struct SectorCheck {
  bool sync = true;        // the 12-byte sync pattern is there (raw sectors)
  bool edcRight = true;    // its EDC matches, or it carries none
  bool form2 = false;      // a Mode 2 Form 2 sector: no 2048 bytes of data
  std::optional<std::int64_t> address;  // from the header, when it has a valid one
};

// Checks one stored sector of `framing` (sectorSize bytes).
SectorCheck checkSector(Framing framing, const std::uint8_t* sector);

// The sector address a raw header gives (BCD minutes, seconds, frames), or
// nothing when the bytes are no valid BCD time.
std::optional<std::int64_t> headerAddress(const std::uint8_t* header);

// The framing of a file holding sectors from its start: the volume
// descriptor found at sector 16 in raw sectors (Mode 1 or Mode 2 by its mode
// byte) or in sectors of 2048 or 2336 bytes; else raw sectors by their sync
// patterns; else by the file's size. Nothing when no framing fits, with the
// reason.
std::optional<Framing> detectFraming(ByteSource& source, std::string& error);

// The framing of raw 2352-byte sectors at `offset`: by sector 16 when it holds
// the volume descriptor, else by the first two of the first sectors there
// that carry the sync pattern and agree on a data mode, so that one damaged
// sector does not decide.
std::optional<Framing> detectRawMode(ByteSource& source, std::uint64_t offset, std::string& error);

}  // namespace disc
