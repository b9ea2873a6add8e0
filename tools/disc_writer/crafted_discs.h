// Damaged and hostile disc images, made from the writer's good ones, for the
// disc reader's tests, benchmarks and fuzz seeds. Each is what a failing
// drive, a dump tool or an attacker leaves:
//   shared extent         a directory listing thousands of names for one extent
//   many pictures         more names than a Photo CD numbers, each its own
//   damaged last session  the second session's descriptor or directory broken
// (A cut image, a zero tail and a damaged raw sector 0 are one resize or one
// byte of a good image away.)
#pragma once

#include "tools/disc_writer/disc_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace discwriter {

// "IMG0001.PCD" (four digits up to 9999, five from 10000 on).
std::string pictureFileName(int number);

// `size` bytes from a generator seeded with `seed`: files the tests tell apart.
std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed);
// PHOTO_CD/IMAGES/IMGnnnn.PCD of `size` random bytes seeded by its number,
// the pictures dated an hour apart.
FileEntry randomPicture(int number, std::size_t size);

// Every session's sectors one after another in `format`, the gaps between
// left out, as one raw BIN of a multi-session dump holds them.
std::vector<std::uint8_t> wrapAllSessions(const Disc& disc, SectorFormat format = SectorFormat::rawMode2Form1);

// A disc whose PHOTO_CD/IMAGES lists `names` pictures IMG0001.PCD ... that
// all point at the first one's `extentBytes` of data; the image holds that
// extent once.
Disc sharedExtentDisc(int names, std::uint32_t extentBytes);

// A disc whose PHOTO_CD/IMAGES lists `names` pictures of one sector each.
Disc manyPicturesDisc(int names);

enum class SessionDamage {
  noDescriptor,  // the primary volume descriptor zeroed
  rootOutside,   // the root directory's extent far past the image's end
  loop,          // PHOTO_CD/IMAGES pointing back at PHOTO_CD
};
const char* sessionDamageName(SessionDamage damage);

// A two-session disc: `first` in session 1, `second` added in session 2,
// whose directory is then damaged.
Disc discWithDamagedLastSession(const std::vector<FileEntry>& first, const std::vector<FileEntry>& second,
                                SessionDamage damage);

// Breaks the directory of the disc's last session as `damage` says.
void damageLastSession(Disc& disc, SessionDamage damage);

// Writes the disc's sectors into the both-endian 32-bit field at `offset`.
void putBothEndian32(Disc& disc, std::size_t offset, std::uint32_t value);

}  // namespace discwriter
