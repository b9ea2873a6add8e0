/*
 * Turns a picture's tags into an EXIF block held in memory. The tags are gathered into one libexif
 * tree, with texts shortened on the way, and the tree is then serialized. A failed allocation is
 * remembered rather than reported call by call, so callers add tags without checking and learn of
 * it from an empty result at the end. The bare TIFF structure is the base form; the JPEG segment
 * wraps that same structure in a marker, a length and a header. A separate helper finds where such
 * a segment goes in a finished JPEG.
 */
#include "host/output/exif_block.h"

#include "host/output/tag_text.h"

#include <libexif/exif-data.h>

#include <cstring>
#include <memory>
#include <string>

namespace host::output {

namespace {

// A segment holds at most 65533 bytes; the texts are held well below it.
constexpr std::size_t longestSource = 4000;
constexpr std::size_t longestText = 1000;

// libexif counts references, so these deleters drop the one reference held here instead of freeing
// the object outright.
struct ExifDataRelease {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};
struct ExifMemRelease {
  void operator()(ExifMem* memory) const { exif_mem_unref(memory); }
};
struct ExifEntryRelease {
  void operator()(ExifEntry* entry) const { exif_entry_unref(entry); }
};

// Builds the tags into one ExifData; the first allocation that fails makes
// the whole block fail.
class ExifBuilder {
 public:
  // Depends on memory_ being declared before data_: members are initialized in declaration order,
  // and data_ is made from memory_.
  ExifBuilder() : memory_(exif_mem_new_default()), data_(memory_ ? exif_data_new_mem(memory_.get()) : nullptr) {
    if (!data_) return;
    // The byte order set here must match the one number() and userComment() use, since their
    // values go in as ready-made bytes.
    exif_data_set_byte_order(data_.get(), EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data_.get(), EXIF_DATA_TYPE_COMPRESSED);
  }

  bool ok() const { return data_ && !failed_; }

  // The component count includes the terminator: "KODAK" is stored as 6 components and 6 bytes.
  void text(ExifIfd ifd, ExifTag tag, const std::string& value) {
    // ASCII tags end with a zero byte, which also counts.
    add(ifd, tag, EXIF_FORMAT_ASCII, value.size() + 1, value.c_str(), value.size() + 1);
  }
  // No terminator is added, so a value such as "0231" takes exactly 4 bytes.
  void undefined(ExifIfd ifd, ExifTag tag, const std::string& bytes) {
    add(ifd, tag, EXIF_FORMAT_UNDEFINED, bytes.size(), bytes.data(), bytes.size());
  }
  void number(ExifIfd ifd, ExifTag tag, std::uint16_t value) {
    unsigned char bytes[2];
    exif_set_short(bytes, EXIF_BYTE_ORDER_INTEL, value);
    add(ifd, tag, EXIF_FORMAT_SHORT, 1, bytes, sizeof(bytes));
  }

  // Empty both when an earlier add failed and when libexif delivers nothing beyond its header, so
  // callers need only one check.
  std::vector<std::uint8_t> save() {
    if (!ok()) return {};
    unsigned char* saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data_.get(), &saved, &size);
    std::vector<std::uint8_t> block;
    // libexif's block opens with the "Exif\0\0" header of the JPEG segment.
    constexpr unsigned int exifHeader = 6;
    if (saved != nullptr && size > exifHeader) block.assign(saved + exifHeader, saved + size);
    // libexif allocated the buffer through memory_, so it goes back the same way, after its bytes
    // are copied.
    if (saved != nullptr) exif_mem_free(memory_.get(), saved);
    return block;
  }

 private:
  void add(ExifIfd ifd, ExifTag tag, ExifFormat format, std::size_t components, const void* value, std::size_t size) {
    // After a first failure, later adds do nothing.
    if (!ok()) return;
    std::unique_ptr<ExifEntry, ExifEntryRelease> entry(exif_entry_new_mem(memory_.get()));
    // The entry frees its data through the allocator it was made with, so the bytes must come from
    // memory_ too.
    void* bytes = entry ? exif_mem_alloc(memory_.get(), static_cast<ExifLong>(size)) : nullptr;
    if (bytes == nullptr) {
      failed_ = true;
      return;
    }
    std::memcpy(bytes, value, size);
    entry->tag = tag;
    entry->format = format;
    entry->components = components;
    entry->size = static_cast<unsigned int>(size);
    entry->data = static_cast<unsigned char*>(bytes);
    // The tag must be set by now, because libexif ignores an entry whose tag the IFD already
    // holds. The IFD takes its own reference, so the entry outlives the local pointer.
    exif_content_add_entry(data_->ifd[ifd], entry.get());
  }

  std::unique_ptr<ExifMem, ExifMemRelease> memory_;
  std::unique_ptr<ExifData, ExifDataRelease> data_;
  bool failed_ = false;
};

bool isAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// UserComment's bytes: its character code, then the text; UTF-8 beyond ASCII
// goes as "UNICODE", UCS-2 in the block's (Intel) byte order.
std::string userComment(const std::string& text) {
  // The explicit length 8 keeps the zero bytes of the code; a plain literal would end at the first
  // one.
  if (isAscii(text)) return std::string("ASCII\0\0\0", 8) + text;
  std::string comment("UNICODE\0", 8);
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length, and the mask keeps its payload bits. For "ü" (C3
    // BC) the length is 2, C3 & 1F gives 3, and 3 << 6 | 3C gives 0xFC, stored as FC 00.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    unsigned codePoint = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    // UCS-2 has 16 bits per character, so a code point above that becomes a single "?".
    if (codePoint > 0xFFFF) codePoint = '?';
    comment += static_cast<char>(codePoint & 0xFF);
    comment += static_cast<char>(codePoint >> 8);
    i += length;
  }
  return comment;
}

}  // namespace

std::vector<std::uint8_t> exifTiffStructure(const PictureTags& tags) {
  ExifBuilder exif;
  if (!tags.source.empty()) exif.text(EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, shortenedText(tags.source, longestSource));
  if (!tags.make.empty()) exif.text(EXIF_IFD_0, EXIF_TAG_MAKE, shortenedText(tags.make, longestText));
  if (!tags.model.empty()) exif.text(EXIF_IFD_0, EXIF_TAG_MODEL, shortenedText(tags.model, longestText));
  // Written even when the text is empty, unlike the optional tags around it.
  exif.text(EXIF_IFD_0, EXIF_TAG_SOFTWARE, shortenedText(tags.software, longestText));
  if (std::optional<std::int64_t> modified = tags.modifyDate())
    exif.text(EXIF_IFD_0, EXIF_TAG_DATE_TIME, tagDateTime(*modified));
  if (!tags.copyright.empty()) exif.text(EXIF_IFD_0, EXIF_TAG_COPYRIGHT, shortenedText(tags.copyright, longestText));

  exif.undefined(EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION, "0231");
  if (tags.date) {
    exif.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, tagDateTime(*tags.date));
    exif.text(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, tagDateTime(*tags.date));
  }
  if (tags.modifyDate()) exif.text(EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME, "+00:00");
  if (tags.date) {
    exif.text(EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL, "+00:00");
    exif.text(EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_DIGITIZED, "+00:00");
  }
  if (!tags.comment.empty())
    exif.undefined(EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, userComment(shortenedText(tags.comment, longestText)));
  exif.number(EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, 1);  // sRGB
  return exif.save();
}

std::vector<std::uint8_t> exifSegment(const PictureTags& tags) {
  std::vector<std::uint8_t> tiff = exifTiffStructure(tags);
  if (tiff.empty()) return {};
  static const std::uint8_t head[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> segment(head, head + sizeof(head));
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The length field counts itself but not the two marker bytes. With a 500-byte structure the
  // segment has 510 bytes, and the length 508 is stored high byte first as 01 FC.
  std::size_t length = segment.size() - 2;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length);
  return segment;
}

std::size_t segmentPosition(const std::uint8_t* jpeg, std::size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 0;
  // JFIF's APP0 must stay right after SOI; the EXIF block follows it.
  if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && size >= 6) {
    // APP0's length includes its own two bytes but not its marker, so the usual 16 gives position
    // 2 + 2 + 16 = 20. A length running past the end falls back to 2, right after SOI.
    std::size_t length = static_cast<std::size_t>(jpeg[4]) << 8 | jpeg[5];
    if (2 + 2 + length <= size) return 2 + 2 + length;
  }
  return 2;
}

}  // namespace host::output
