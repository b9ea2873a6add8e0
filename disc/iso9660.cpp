/*
 * Decodes the on-disc structures of an ISO 9660 volume from bytes the caller has already loaded;
 * it does no reading of its own. readVolumeDescriptor classifies a sector and, for a primary
 * descriptor, yields the root record, whose extent and size tell a caller which bytes to hand to
 * readDirectory. Both go through readRecord, so the bounds checks on a record live in one place.
 * Failures come back as an empty result or a kind, with the reason in `error`.
 */
#include "disc/iso9660.h"

#include "disc/sector_framing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace disc {

namespace {

constexpr std::size_t shortestRecord = 34;  // 33 bytes and a one-byte name

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t littleEndian16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The version goes first, because only then can a trailing dot be the last character: "README.;1"
// becomes "README." and then "README", while "A.PCD;1" becomes "A.PCD".
std::string plainName(const std::uint8_t* bytes, std::size_t length) {
  std::string name(reinterpret_cast<const char*>(bytes), length);
  std::size_t version = name.find(';');
  if (version != std::string::npos) name.erase(version);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// One record at `bytes` with `available` bytes left in its sector.
std::optional<DirectoryRecord> readRecord(const std::uint8_t* bytes, std::size_t available, std::string& error) {
  std::size_t length = bytes[0];
  // This must precede every other access: with at least 34 bytes known to be present, the fixed
  // fields up to bytes[33] can be read.
  if (length < shortestRecord || length > available) {
    error = "a directory record of " + std::to_string(length) + " bytes where " + std::to_string(available) +
            " are left in its sector";
    return std::nullopt;
  }
  std::size_t nameLength = bytes[32];
  if (nameLength == 0 || 33 + nameLength > length) {
    error = "a directory record whose name does not fit in it";
    return std::nullopt;
  }
  DirectoryRecord record;
  record.extent = littleEndian32(bytes + 2);
  record.size = littleEndian32(bytes + 10);
  record.date = recordDate(bytes + 18);
  record.directory = (bytes[25] & 0x02) != 0;
  // One-byte names 0 and 1 stand for the directory itself and its parent. They get the names
  // readDirectory filters on.
  if (nameLength == 1 && (bytes[33] == 0 || bytes[33] == 1)) {
    record.name = bytes[33] == 0 ? "." : "..";
  } else {
    record.name = plainName(bytes + 33, nameLength);
  }
  return record;
}

std::string trimmed(const std::uint8_t* bytes, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(bytes), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

// Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01 the
// year becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097 +
// 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::optional<std::int64_t> recordDate(const std::uint8_t* bytes) {
  unsigned month = bytes[1];
  unsigned day = bytes[2];
  unsigned hour = bytes[3];
  unsigned minute = bytes[4];
  unsigned second = bytes[5];
  int offset = static_cast<std::int8_t>(bytes[6]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 || offset < -48 ||
      offset > 52)
    return std::nullopt;
  std::int64_t days = daysFromCivil(1900 + bytes[0], month, day);
  // The recorded time is local, so the offset is subtracted: 12:00 with offset 4 (one hour ahead)
  // gives 11:00 UTC.
  return days * 86400 + hour * 3600 + minute * 60 + second - offset * 15 * 60;
}

DescriptorKind readVolumeDescriptor(const std::uint8_t* sector, VolumeDescriptor& primary, std::string& error) {
  if (std::memcmp(sector + 1, "CD001", 5) != 0) return sector[0] == 0 && sector[1] == 0 ? DescriptorKind::none
                                                                                       : DescriptorKind::other;
  if (sector[0] == 255) return DescriptorKind::terminator;
  if (sector[0] != 1) return DescriptorKind::other;
  std::uint16_t blockSize = littleEndian16(sector + 128);
  if (blockSize != userDataSize) {
    error = "its volume descriptor gives " + std::to_string(blockSize) + "-byte blocks, not 2048";
    return DescriptorKind::none;
  }
  // With 34 bytes available and 34 the minimum, only a root record of exactly that length passes.
  std::optional<DirectoryRecord> root = readRecord(sector + 156, 34, error);
  if (!root) {
    error = "its volume descriptor's root directory is damaged (" + error + ")";
    return DescriptorKind::none;
  }
  // `primary` is written only after every check has passed, so a refused descriptor leaves the
  // caller's value as it was.
  primary.label = trimmed(sector + 40, 32);
  primary.volumeSpaceSize = littleEndian32(sector + 80);
  primary.root = *root;
  primary.root.directory = true;
  return DescriptorKind::primary;
}

std::optional<std::vector<DirectoryRecord>> readDirectory(const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::vector<DirectoryRecord> records;
  for (std::size_t sectorStart = 0; sectorStart < bytes.size(); sectorStart += userDataSize) {
    std::size_t sectorEnd = std::min(bytes.size(), sectorStart + userDataSize);
    std::size_t at = sectorStart;
    while (at < sectorEnd && bytes[at] != 0) {
      std::optional<DirectoryRecord> record = readRecord(&bytes[at], sectorEnd - at, error);
      if (!record) return std::nullopt;
      // readRecord has refused lengths under 34, so this step always advances and never passes the
      // sector's end.
      at += bytes[at];
      if (record->name != "." && record->name != "..") records.push_back(std::move(*record));
    }
  }
  return records;
}

}  // namespace disc
