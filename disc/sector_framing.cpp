#include "disc/sector_framing.h"

#include "disc/byte_source.h"

#include <array>
#include <cstring>

namespace disc {

namespace {

constexpr std::uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

const std::array<std::uint32_t, 256>& edcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xD8018001u : 0);
      entries[i] = value;
    }
    return entries;
  }();
  return table;
}

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::optional<int> bcd(std::uint8_t value) {
  int high = value >> 4;
  int low = value & 15;
  if (high > 9 || low > 9) return std::nullopt;
  return high * 10 + low;
}

bool isDescriptorAt(ByteSource& source, std::uint64_t offset) {
  std::uint8_t identifier[6];
  if (!source.read(offset, identifier, sizeof(identifier))) return false;
  return std::memcmp(identifier + 1, "CD001", 5) == 0;
}

}  // namespace

std::size_t sectorSize(Framing framing) {
  switch (framing) {
    case Framing::cooked: return userDataSize;
    case Framing::rawMode1:
    case Framing::rawMode2: return rawSectorSize;
    case Framing::mode2Form1: return mode2SectorSize;
  }
  return userDataSize;
}

std::size_t userDataOffset(Framing framing) {
  switch (framing) {
    case Framing::cooked: return 0;
    case Framing::rawMode1: return 16;
    case Framing::rawMode2: return 24;
    case Framing::mode2Form1: return 8;
  }
  return 0;
}

const char* framingName(Framing framing) {
  switch (framing) {
    case Framing::cooked: return "2048-byte sectors";
    case Framing::rawMode1: return "raw Mode 1 sectors";
    case Framing::rawMode2: return "raw Mode 2 sectors";
    case Framing::mode2Form1: return "2336-byte Mode 2 sectors";
  }
  return "";
}

bool hasHeader(Framing framing) { return framing == Framing::rawMode1 || framing == Framing::rawMode2; }

std::uint32_t edcChecksum(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc) {
  const auto& table = edcTable();
  for (std::size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ table[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

std::optional<std::int64_t> headerAddress(const std::uint8_t* header) {
  std::optional<int> minutes = bcd(header[0]);
  std::optional<int> seconds = bcd(header[1]);
  std::optional<int> frames = bcd(header[2]);
  if (!minutes || !seconds || !frames || *seconds > 59 || *frames > 74) return std::nullopt;
  return (static_cast<std::int64_t>(*minutes) * 60 + *seconds) * 75 + *frames - headerAddressOffset;
}

SectorCheck checkSector(Framing framing, const std::uint8_t* sector) {
  SectorCheck check;
  switch (framing) {
    case Framing::cooked: break;
    case Framing::rawMode1:
      check.sync = std::memcmp(sector, syncPattern, sizeof(syncPattern)) == 0;
      check.address = headerAddress(sector + 12);
      check.edcRight = edcChecksum(sector, 2064) == littleEndian32(sector + 2064);
      break;
    case Framing::rawMode2:
    case Framing::mode2Form1: {
      const std::uint8_t* subheader = sector;
      if (framing == Framing::rawMode2) {
        check.sync = std::memcmp(sector, syncPattern, sizeof(syncPattern)) == 0;
        check.address = headerAddress(sector + 12);
        subheader = sector + 16;
      }
      check.form2 = (subheader[2] & 0x20) != 0;
      // A Form 2 sector's EDC is optional and covers other bytes; its data is
      // not a file's.
      if (!check.form2) check.edcRight = edcChecksum(subheader, 2056) == littleEndian32(subheader + 2056);
      break;
    }
  }
  if (!check.sync) check.address.reset();
  return check;
}

std::optional<Framing> detectRawMode(ByteSource& source, std::uint64_t offset, std::string& error) {
  std::uint8_t head[16];
  if (!source.read(offset, head, sizeof(head))) {
    error = "ends before its first sector";
    return std::nullopt;
  }
  if (std::memcmp(head, syncPattern, sizeof(syncPattern)) != 0) {
    error = "its first raw sector has no sync pattern";
    return std::nullopt;
  }
  if (head[15] == 1) return Framing::rawMode1;
  if (head[15] == 2) return Framing::rawMode2;
  error = "its first raw sector is in mode " + std::to_string(head[15]) + ", not a data mode";
  return std::nullopt;
}

std::optional<Framing> detectFraming(ByteSource& source, std::string& error) {
  std::uint8_t head[12];
  if (source.size() < userDataSize || !source.read(0, head, sizeof(head))) {
    error = "is too short to hold a sector";
    return std::nullopt;
  }
  if (std::memcmp(head, syncPattern, sizeof(syncPattern)) == 0) return detectRawMode(source, 0, error);
  if (isDescriptorAt(source, 16 * userDataSize)) return Framing::cooked;
  if (isDescriptorAt(source, 16 * mode2SectorSize + 8)) return Framing::mode2Form1;
  // A cut image: tell by the size alone, the volume descriptor's absence is
  // reported later with its own reason.
  if (source.size() % userDataSize == 0) return Framing::cooked;
  if (source.size() % mode2SectorSize == 0) return Framing::mode2Form1;
  if (source.size() % rawSectorSize == 0) {
    error = "has 2352-byte sectors without a sync pattern";
    return std::nullopt;
  }
  return Framing::cooked;
}

}  // namespace disc
