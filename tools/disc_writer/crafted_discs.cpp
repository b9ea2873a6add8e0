/*
 * Builds disc images that are broken or extreme in one chosen way. Each starts as a good image
 * from writeDisc, and the damaging functions then patch its bytes in place through the offsets the
 * Disc keeps. Those offsets describe the last session, so sessions must be appended before any
 * damage is done.
 */
#include "tools/disc_writer/crafted_discs.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace discwriter {

namespace {

// Reads the low-byte-first half of a both-endian field, from its last byte down.
std::uint32_t littleEndian32At(const Disc& disc, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | disc.sectors[offset + static_cast<std::size_t>(i)];
  return value;
}

// Shortens the disc to `end` sectors and says so in its last descriptor.
void endDiscAt(Disc& disc, std::int64_t end) {
  // The sector data, the session's end and the volume space size at byte 80 of the descriptor must
  // agree, so all three change together.
  disc.sectors.resize(static_cast<std::size_t>(end * sectorBytes));
  disc.sessions.back().end = end;
  putBothEndian32(disc, disc.descriptorOffset + 80, static_cast<std::uint32_t>(end));
}

}  // namespace

std::string pictureFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "IMG%04d.PCD", number);
  return name;
}

std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  // Keeps the low 8 bits of each draw. The standard fixes mt19937's output, so a seed gives the
  // same bytes on every platform.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

FileEntry randomPicture(int number, std::size_t size) {
  return {"PHOTO_CD/IMAGES/" + pictureFileName(number), randomBytes(size, static_cast<unsigned>(number)),
          1000000000 + number * 3600};
}

// Because the gaps are dropped, a later session's position in the result is not its disc address.
std::vector<std::uint8_t> wrapAllSessions(const Disc& disc, SectorFormat format) {
  std::vector<std::uint8_t> stored;
  for (std::size_t session = 0; session < disc.sessions.size(); ++session) {
    std::vector<std::uint8_t> sectors = wrapSession(disc, session, format);
    stored.insert(stored.end(), sectors.begin(), sectors.end());
  }
  return stored;
}

// Fills 8 bytes, low byte first and then mirrored: 0x01020304 becomes 04 03 02 01 01 02 03 04.
void putBothEndian32(Disc& disc, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    disc.sectors[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    disc.sectors[offset + 7 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

Disc sharedExtentDisc(int names, std::uint32_t extentBytes) {
  std::vector<FileEntry> files;
  files.push_back({"PHOTO_CD/IMAGES/" + pictureFileName(1), std::vector<std::uint8_t>(extentBytes, 0x5A)});
  for (int number = 2; number <= names; ++number) files.push_back({"PHOTO_CD/IMAGES/" + pictureFileName(number), {}});
  Disc disc = writeDisc(files);
  // Every record gets the first picture's extent and size; the one-sector
  // files laid out after it are cut away.
  const PlacedFile& first = disc.files.front();
  for (int number = 2; number <= names; ++number) {
    const std::size_t record = disc.recordOffsets.at("PHOTO_CD/IMAGES/" + pictureFileName(number));
    // In an ISO 9660 directory record the extent is at byte 2 and the data length at byte 10, both
    // both-endian.
    putBothEndian32(disc, record + 2, first.extent);
    putBothEndian32(disc, record + 10, first.size);
  }
  // Rounds up to whole sectors: 5000 bytes take 3.
  endDiscAt(disc, first.extent + (first.size + sectorBytes - 1) / sectorBytes);
  // Keeps the file list in step with the patched records.
  for (PlacedFile& file : disc.files) {
    file.extent = first.extent;
    file.size = first.size;
  }
  return disc;
}

Disc manyPicturesDisc(int names) {
  std::vector<FileEntry> files;
  for (int number = 1; number <= names; ++number)
    files.push_back({"PHOTO_CD/IMAGES/" + pictureFileName(number), std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(number))});
  return writeDisc(files);
}

const char* sessionDamageName(SessionDamage damage) {
  switch (damage) {
    case SessionDamage::noDescriptor: return "no descriptor";
    case SessionDamage::rootOutside: return "root outside the image";
    case SessionDamage::loop: return "IMAGES looping to PHOTO_CD";
  }
  return "";
}

// Expects the descriptor and record offsets of an intact last session; a path missing from
// recordOffsets makes at() throw.
void damageLastSession(Disc& disc, SessionDamage damage) {
  switch (damage) {
    case SessionDamage::noDescriptor: std::memset(&disc.sectors[disc.descriptorOffset], 0, sectorBytes); break;
    // Byte 156 of the descriptor is the root's directory record, and 2 bytes into it is the
    // extent.
    case SessionDamage::rootOutside: putBothEndian32(disc, disc.descriptorOffset + 156 + 2, 50000000); break;
    case SessionDamage::loop:
      // Only the extent is replaced; the IMAGES record keeps its own length.
      putBothEndian32(disc, disc.recordOffsets.at("PHOTO_CD/IMAGES") + 2,
                      littleEndian32At(disc, disc.recordOffsets.at("PHOTO_CD") + 2));
      break;
  }
}

Disc discWithDamagedLastSession(const std::vector<FileEntry>& first, const std::vector<FileEntry>& second,
                                SessionDamage damage) {
  Disc disc = writeDisc(first);
  appendSession(disc, second);
  damageLastSession(disc, damage);
  return disc;
}

}  // namespace discwriter
