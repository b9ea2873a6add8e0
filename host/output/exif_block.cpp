#include "host/output/exif_block.h"

#include "host/output/tag_text.h"

#include <string>

namespace host::output {

namespace {

enum : std::uint16_t { typeAscii = 2, typeShort = 3, typeLong = 4, typeUndefined = 7 };

struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::vector<std::uint8_t> value;  // little-endian bytes
  std::uint32_t count;
};

Entry asciiEntry(std::uint16_t tag, const std::string& text) {
  std::vector<std::uint8_t> value(text.begin(), text.end());
  value.push_back(0);
  return Entry{tag, typeAscii, value, static_cast<std::uint32_t>(value.size())};
}

Entry shortEntry(std::uint16_t tag, std::uint16_t number) {
  return Entry{tag, typeShort, {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8)}, 1};
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::size_t ifdSize(const std::vector<Entry>& entries) {
  std::size_t size = 2 + 12 * entries.size() + 4;
  for (const Entry& entry : entries)
    if (entry.value.size() > 4) size += (entry.value.size() + 1) & ~std::size_t{1};
  return size;
}

// One IFD at offset `at` of the TIFF structure: its entries, then the values
// longer than four bytes, each on an even offset.
void putIfd(std::vector<std::uint8_t>& tiff, const std::vector<Entry>& entries) {
  std::uint32_t at = static_cast<std::uint32_t>(tiff.size());
  std::uint32_t data = at + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  put16(tiff, static_cast<std::uint32_t>(entries.size()));
  std::vector<std::uint8_t> values;
  for (const Entry& entry : entries) {
    put16(tiff, entry.tag);
    put16(tiff, entry.type);
    put32(tiff, entry.count);
    if (entry.value.size() <= 4) {
      std::vector<std::uint8_t> inPlace = entry.value;
      inPlace.resize(4, 0);
      tiff.insert(tiff.end(), inPlace.begin(), inPlace.end());
    } else {
      put32(tiff, data + static_cast<std::uint32_t>(values.size()));
      values.insert(values.end(), entry.value.begin(), entry.value.end());
      if (values.size() % 2 != 0) values.push_back(0);
    }
  }
  put32(tiff, 0);  // no next IFD
  tiff.insert(tiff.end(), values.begin(), values.end());
}

}  // namespace

std::vector<std::uint8_t> exifSegment(const PictureTags& tags) {
  // Entries in ascending tag order, as TIFF requires.
  std::vector<Entry> exifIfd;
  exifIfd.push_back(Entry{0x9000, typeUndefined, {'0', '2', '3', '1'}, 4});  // ExifVersion
  if (tags.date) exifIfd.push_back(asciiEntry(0x9010, "+00:00"));            // OffsetTime
  exifIfd.push_back(shortEntry(0xA001, 1));                                  // ColorSpace: sRGB

  std::vector<Entry> ifd0;
  // A segment holds at most 65533 bytes; a name longer than this is cut.
  if (!tags.source.empty()) ifd0.push_back(asciiEntry(0x010E, shortenedText(tags.source, 4000)));  // ImageDescription
  ifd0.push_back(asciiEntry(0x0131, shortenedText(tags.software, 200)));                          // Software
  if (tags.date) ifd0.push_back(asciiEntry(0x0132, tagDateTime(*tags.date)));                     // DateTime
  ifd0.push_back(Entry{0x8769, typeLong, {0, 0, 0, 0}, 1});                                       // Exif IFD pointer
  std::uint32_t exifIfdAt = 8 + static_cast<std::uint32_t>(ifdSize(ifd0));
  ifd0.back().value = {static_cast<std::uint8_t>(exifIfdAt), static_cast<std::uint8_t>(exifIfdAt >> 8),
                       static_cast<std::uint8_t>(exifIfdAt >> 16), static_cast<std::uint8_t>(exifIfdAt >> 24)};

  std::vector<std::uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  putIfd(tiff, ifd0);
  putIfd(tiff, exifIfd);

  static const std::uint8_t head[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> segment;
  segment.reserve(sizeof(head) + tiff.size());
  for (std::uint8_t byte : head) segment.push_back(byte);
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length);
  return segment;
}

std::size_t segmentPosition(const std::uint8_t* jpeg, std::size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  // JFIF's APP0 must stay right after SOI; the EXIF block follows it.
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && size >= 6) {
    std::size_t length = static_cast<std::size_t>(jpeg[4]) << 8 | jpeg[5];
    if (2 + 2 + length <= size) return 2 + 2 + length;
  }
  return 2;
}

}  // namespace host::output
