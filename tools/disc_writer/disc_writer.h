// The disc writer: makes Photo CD disc images for the tests and fuzz seeds.
// An ISO 9660 image of files laid out as on a Photo CD
// (PHOTO_CD/IMAGES/IMGnnnn.PCD, PHOTO_CD/OVERVIEW.PCD), later sessions
// appended after the usual gap with a directory of every file (earlier files
// keep their addresses), and the disc's sectors wrapped as raw Mode 2 Form 1,
// raw Mode 1 or 2336-byte sectors with their EDC and ECC, with a cue sheet.
//
//   discwriter::Disc disc = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", bytes}});
//   discwriter::appendSession(disc, {{"PHOTO_CD/IMAGES/IMG0002.PCD", more}});
//   auto bin = discwriter::wrapSectors(disc, 0, disc.end(), discwriter::SectorFormat::rawMode2Form1);
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace discwriter {

constexpr std::int64_t sectorBytes = 2048;
// Lead-out 01:30:00, lead-in 01:00:00 and pregap 00:02:00 between sessions.
constexpr std::int64_t sessionGap = 6750 + 4500 + 150;

struct FileEntry {
  std::string path;  // "PHOTO_CD/IMAGES/IMG0001.PCD", folders made as needed
  std::vector<std::uint8_t> bytes;
  std::int64_t date = 1000000000;  // seconds since 1970 UTC, the directory record's date
};

struct PlacedFile {
  std::string path;
  std::uint32_t extent = 0;
  std::uint32_t size = 0;
  std::int64_t date = 0;
};

struct Session {
  std::int64_t start = 0;  // first sector
  std::int64_t end = 0;    // one past its last sector (its volume space size)
};

struct Disc {
  // Every 2048-byte sector from address 0 to the end of the last session; the
  // gaps between sessions hold zeros.
  std::vector<std::uint8_t> sectors;
  std::vector<Session> sessions;
  std::vector<PlacedFile> files;  // as the last session's directory lists them
  // Byte offset in `sectors` of each file's and folder's directory record in
  // the last session, by path, for tests that damage them.
  std::map<std::string, std::size_t> recordOffsets;
  // Byte offset of the last session's primary volume descriptor.
  std::size_t descriptorOffset = 0;

  std::int64_t end() const { return sessions.empty() ? 0 : sessions.back().end; }
};

struct WriteOptions {
  std::string volumeLabel = "PHOTO_CD";
  // A CD-i label before the primary volume descriptor, as a Photo CD's CD-i
  // Bridge sectors carry.
  bool cdiLabel = false;
};

Disc writeDisc(const std::vector<FileEntry>& files, const WriteOptions& options = WriteOptions());
// A session after the last one (its start sessionGap sectors after that
// session's end) whose directory lists the earlier files and `files`.
void appendSession(Disc& disc, const std::vector<FileEntry>& files, const WriteOptions& options = WriteOptions());

enum class SectorFormat {
  cooked,         // 2048 bytes
  rawMode2Form1,  // 2352 bytes: sync, header, subheader, data at 24, EDC, ECC
  rawMode1,       // 2352 bytes: sync, header, data at 16, EDC, zeros, ECC
  mode2Form1,     // 2336 bytes: the raw Mode 2 sector from its subheader on
};
std::size_t storedSectorSize(SectorFormat format);

// Sectors [first, first + count) of the disc in `format`.
std::vector<std::uint8_t> wrapSectors(const Disc& disc, std::int64_t first, std::int64_t count, SectorFormat format);
// The sectors of one session (0-based).
std::vector<std::uint8_t> wrapSession(const Disc& disc, std::size_t session, SectorFormat format);

// One stored sector of `format` at `address` from 2048 bytes of user data.
std::vector<std::uint8_t> encodeSector(const std::uint8_t* userData, std::int64_t address, SectorFormat format);

// The EDC (reflected CRC-32, polynomial 0xD8018001), bit by bit.
std::uint32_t edc(const std::uint8_t* bytes, std::size_t length);
// P and Q parity of ECMA-130 over bytes 12..2075 of a raw sector, written to
// bytes 2076..2351. The caller zeroes the header bytes first for Mode 2.
void writeEcc(std::uint8_t* sector);

// A cue sheet with one track per BIN; with `sessions` each BIN is a session
// of its own, the gaps named as Redump's cue sheets name them.
struct CueFile {
  std::string name;
  std::string mode = "MODE2/2352";
};
std::string cueSheet(const std::vector<CueFile>& files, bool sessions);

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace discwriter
