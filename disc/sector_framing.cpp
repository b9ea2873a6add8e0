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

namespace {

// Sectors looked at when the sector layout is told: a bad byte in one of
// them (sector 0 holds no file data and is often the one a dump damages)
// must not make the whole image unreadable.
constexpr std::uint64_t firstSectorsCompared = 8;

std::optional<Framing> rawDataMode(std::uint8_t modeByte) {
  if (modeByte == 1) return Framing::rawMode1;
  if (modeByte == 2) return Framing::rawMode2;
  return std::nullopt;
}

// The mode of the raw sector at `offset` when it carries the sync pattern, a
// data mode and a volume descriptor: the strongest sign there is.
std::optional<Framing> rawDescriptorSector(ByteSource& source, std::uint64_t offset) {
  std::uint8_t head[24 + 6];
  if (!source.read(offset, head, sizeof(head)) || std::memcmp(head, syncPattern, sizeof(syncPattern)) != 0)
    return std::nullopt;
  std::optional<Framing> mode = rawDataMode(head[15]);
  if (mode && std::memcmp(head + userDataOffset(*mode) + 1, "CD001", 5) == 0) return mode;
  return std::nullopt;
}

struct RawSectorsSeen {
  std::size_t synced = 0;
  std::optional<std::uint8_t> firstMode;
  std::optional<Framing> agreed;  // the mode of the first two synced sectors that share a data mode
};

RawSectorsSeen firstRawSectors(ByteSource& source, std::uint64_t offset) {
  RawSectorsSeen seen;
  int modeCount[3] = {0, 0, 0};
  for (std::uint64_t i = 0; i < firstSectorsCompared && !seen.agreed; ++i) {
    std::uint8_t head[16];
    if (!source.read(offset + i * rawSectorSize, head, sizeof(head))) break;
    if (std::memcmp(head, syncPattern, sizeof(syncPattern)) != 0) continue;
    ++seen.synced;
    if (!seen.firstMode) seen.firstMode = head[15];
    if (rawDataMode(head[15]) && ++modeCount[head[15]] == 2) seen.agreed = rawDataMode(head[15]);
  }
  return seen;
}

}  // namespace

std::optional<Framing> detectRawMode(ByteSource& source, std::uint64_t offset, std::string& error) {
  if (std::optional<Framing> mode = rawDescriptorSector(source, offset + 16 * rawSectorSize)) return mode;
  RawSectorsSeen seen = firstRawSectors(source, offset);
  if (seen.agreed) return seen.agreed;
  std::uint8_t head[16];
  if (!source.read(offset, head, sizeof(head))) {
    error = "ends before its first sector";
  } else if (seen.synced == 0) {
    error = "its first raw sectors have no sync pattern";
  } else if (seen.synced == 1 && rawDataMode(*seen.firstMode)) {
    // A track of a single sector, or one whose other sectors are all damaged.
    return rawDataMode(*seen.firstMode);
  } else {
    error = "its first raw sectors are in no one data mode (the first is in mode " + std::to_string(*seen.firstMode) + ")";
  }
  return std::nullopt;
}

std::optional<Framing> detectFraming(ByteSource& source, std::string& error) {
  if (source.size() < userDataSize) {
    error = "is too short to hold a sector";
    return std::nullopt;
  }
  if (std::optional<Framing> mode = rawDescriptorSector(source, 16 * rawSectorSize)) return mode;
  if (isDescriptorAt(source, 16 * userDataSize)) return Framing::cooked;
  if (isDescriptorAt(source, 16 * mode2SectorSize + 8)) return Framing::mode2Form1;
  // No volume descriptor where one is looked for (a cut or damaged image):
  // raw sectors by their sync patterns, else by the size alone; the
  // descriptor's absence is reported later with its own reason.
  if (firstRawSectors(source, 0).synced > 0) return detectRawMode(source, 0, error);
  if (source.size() % userDataSize == 0) return Framing::cooked;
  if (source.size() % mode2SectorSize == 0) return Framing::mode2Form1;
  if (source.size() % rawSectorSize == 0) {
    error = "has 2352-byte sectors without a sync pattern";
    return std::nullopt;
  }
  return Framing::cooked;
}

}  // namespace disc
