// ISO 9660 (ECMA-119) as a Photo CD uses it: the primary volume descriptor
// and directory records. Every field is read from a buffer whose size is
// checked first; both-endian numbers are read from their little-endian half.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace disc {

struct DirectoryRecord {
  std::string name;  // as recorded, without ";1" and a trailing dot
  std::uint32_t extent = 0;  // first sector
  std::uint32_t size = 0;    // bytes
  bool directory = false;
  std::optional<std::int64_t> date;  // seconds since 1970-01-01 UTC
};

struct VolumeDescriptor {
  std::string label;  // volume identifier, trailing spaces removed
  std::uint32_t volumeSpaceSize = 0;  // sectors, counted from sector 0 of the disc
  DirectoryRecord root;
};

enum class DescriptorKind { primary, terminator, other, none };

// What the 2048-byte sector at a volume descriptor's place holds: a primary
// descriptor (filled in), the set terminator, another descriptor (a
// supplementary one, a CD-i label), or no descriptor at all.
DescriptorKind readVolumeDescriptor(const std::uint8_t* sector, VolumeDescriptor& primary, std::string& error);

// The records of a directory's bytes, "." and ".." left out. A record never
// crosses a sector; a zero length byte ends the sector's records. Nothing,
// with the reason, when a record does not fit where it lies.
std::optional<std::vector<DirectoryRecord>> readDirectory(const std::vector<std::uint8_t>& bytes, std::string& error);

// Seconds since 1970 of a 7-byte directory record date (years since 1900,
// month, day, hour, minute, second, offset from UTC in 15-minute steps), or
// nothing when the date is not a date (all zeros on many discs).
std::optional<std::int64_t> recordDate(const std::uint8_t* bytes);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

}  // namespace disc
