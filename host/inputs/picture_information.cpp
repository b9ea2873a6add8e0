/*
 * Decodes the 2048-byte information sector into a PictureInformation and words parts of it for
 * people. pictureInformationInFile steps to the sector, readPictureInformation checks size and
 * signature once, and the small helpers then read at fixed offsets without checks of their own.
 * Codes get their names through coded, and text goes through textAt, which needs the character set
 * decoded first. The description functions work on the finished struct alone and join whichever
 * parts are not empty.
 */
#include "host/inputs/picture_information.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace host {

namespace {

// Offsets from the start of the information sector.
constexpr std::size_t signatureLength = 7;  // "PCD_IPI"
constexpr std::size_t specificationVersionAt = 7;
constexpr std::size_t authoringSoftwareReleaseAt = 9;
constexpr std::size_t magnificationAt = 11;
constexpr std::size_t scanTimeAt = 13;
constexpr std::size_t modifyTimeAt = 17;
constexpr std::size_t mediumAt = 21;

struct TextField {
  std::size_t offset;
  std::size_t width;
};
constexpr TextField productTypeField{22, 20};
constexpr TextField scannerVendorField{42, 20};
constexpr TextField scannerProductField{62, 16};
constexpr TextField firmwareVersionField{78, 4};
constexpr TextField firmwareDateField{82, 8};
constexpr TextField serialNumberField{90, 20};
constexpr std::size_t pixelSizeAt = 110;
constexpr TextField workstationMakeField{112, 20};
constexpr std::size_t characterSetAt = 132;
constexpr TextField photofinisherField{165, 60};
// The scene balance block and the copyright status after it are filled only
// where the block is marked.
constexpr std::size_t sceneBalanceMarkAt = 225;  // "SBA"
constexpr std::size_t sceneBalanceRevisionAt = 228;
constexpr std::size_t sceneBalanceCommandAt = 230;
constexpr std::size_t filmCodeAt = 325;
constexpr std::size_t copyrightStatusAt = 331;
constexpr TextField copyrightFileField{332, 12};
// Counted from the sector's start like the others, so this is byte 2048 + 1538 = 3586 of the file.
constexpr std::size_t attributesAt = 1538;  // orientation, stored size, compression class

constexpr unsigned latin1CharacterSet = 4;

static_assert(copyrightFileField.offset + copyrightFileField.width <= informationSectorSize);
static_assert(attributesAt < informationSectorSize);

struct Named {
  unsigned code;
  const char* name;
};

const Named films[] = {
#include "host/inputs/film_names.inc"
};

const Named media[] = {
    {0, "colour negative"},
    {1, "colour reversal"},
    {2, "colour hard copy"},
    {3, "thermal hard copy"},
    {4, "black and white negative"},
    {5, "black and white reversal"},
    {6, "black and white hard copy"},
    {7, "internegative"},
    {8, "synthetic image"},
};

const Named characterSets[] = {
    {1, "38 characters ISO 646"},
    {2, "65 characters ISO 646"},
    {3, "95 characters ISO 646"},
    {4, "191 characters ISO 8859-1"},
    {5, "ISO 2022"},
    {6, "characters not registered with ISO 2375"},
};

const Named sceneBalanceCommands[] = {
    {0, "neutral and colour balance on"},
    {1, "neutral and colour balance off"},
    {2, "neutral balance on, colour balance off"},
    {3, "neutral balance off, colour balance on"},
};

const Named copyrightStatuses[] = {
    {CopyrightNotice::restrictionsApply, "restrictions apply"},
    {255, "not specified"},
};

// The low two bits of the attribute byte. The plug-in turns a picture lying
// on its side upright; one upside down it delivers as stored.
const Named orientations[] = {
    {0, "upright"},
    {1, "on its side, turned upright when decoded"},
    {2, "upside down, delivered as stored"},
    {3, "on its side, turned upright when decoded"},
};

const Named compressionClasses[] = {
    {0, "class 1: 35 mm film, pictorial hard copy"},
    {1, "class 2: large format film"},
    {2, "class 3: text and graphics, high resolution"},
    {3, "class 4: text and graphics, high dynamic range"},
};

// The first matching row wins, and the row count is deduced, so a table can grow without a change
// here. An unknown code keeps its number: medium 9 gives {9, ""}.
template <std::size_t count>
CodedField coded(unsigned code, const Named (&table)[count]) {
  for (const Named& entry : table)
    if (entry.code == code) return CodedField{code, entry.name};
  return CodedField{code, ""};
}

unsigned bigEndian16(const std::uint8_t* bytes) { return static_cast<unsigned>(bytes[0]) << 8 | bytes[1]; }

// Each byte is widened before its shift: left as a promoted int, a first byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

HeaderVersion versionAt(const std::uint8_t* bytes) { return HeaderVersion{bytes[0], bytes[1]}; }

// Covers one- and two-byte sequences only, which is enough for Latin-1: 0xE9 becomes 0xC3 0xA9. A
// code point above 0x7FF would come out wrong.
void appendUtf8(std::string& text, unsigned codePoint) {
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else {
    text += static_cast<char>(0xC0 | codePoint >> 6);
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The field up to its first zero byte (zeros pad it), without the spaces
// around it. Printable ASCII stays as it is, and in a Latin-1 header so do
// the letters from 0xA0 up; any other byte is shown as \xNN.
std::string textAt(const std::uint8_t* sector, TextField field, bool latin1) {
  const std::uint8_t* begin = sector + field.offset;
  // A field that fills its width has no zero byte, so the width bounds the search. Trimming starts
  // from the zero found, so spaces in front of zero padding go too, and a field of spaces alone
  // becomes empty.
  const std::uint8_t* end = begin;
  while (end != begin + field.width && *end != 0) ++end;
  while (begin != end && *begin == ' ') ++begin;
  while (end != begin && end[-1] == ' ') --end;
  std::string text;
  for (const std::uint8_t* at = begin; at != end; ++at) {
    if (*at >= 0x20 && *at < 0x7F) {
      text += static_cast<char>(*at);
    } else if (latin1 && *at >= 0xA0) {
      appendUtf8(text, *at);
    } else {
      // The escape takes four characters and a terminator. Bytes 0x7F to 0x9F end up here even in
      // a Latin-1 header, since they are control codes there.
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", *at);
      text += escape;
    }
  }
  return text;
}

// Two BCD bytes as "12.34"; empty when a digit is not decimal.
std::string pixelSizeText(const std::uint8_t* bytes) {
  // Each half byte must be a digit from 0 to 9: 0x12 0x34 passes, 0x1A does not. Once that holds,
  // printing the bytes in hexadecimal gives the decimal digits directly.
  for (int i = 0; i < 2; ++i)
    if ((bytes[i] >> 4) > 9 || (bytes[i] & 0x0F) > 9) return "";
  char text[8];
  std::snprintf(text, sizeof(text), "%02X.%02X", bytes[0], bytes[1]);
  return text;
}

// Call only after the "SBA" mark has been found; without it these bytes carry no meaning.
SceneBalance sceneBalanceAt(const std::uint8_t* sector) {
  SceneBalance balance;
  balance.revision = versionAt(sector + sceneBalanceRevisionAt);
  balance.command = coded(sector[sceneBalanceCommandAt], sceneBalanceCommands);
  balance.film = coded(bigEndian16(sector + filmCodeAt), films);
  return balance;
}

CopyrightNotice copyrightAt(const std::uint8_t* sector, bool latin1) {
  CopyrightNotice notice;
  notice.status = coded(sector[copyrightStatusAt], copyrightStatuses);
  // restricted() looks at the status just decoded, so the status has to be set first. With any
  // other status the file name stays empty.
  if (notice.restricted()) notice.fileName = textAt(sector, copyrightFileField, latin1);
  return notice;
}

// The separator goes in only between two non-empty parts, so a missing part leaves no stray comma
// or space at either end.
void appendPart(std::string& text, const char* separator, const std::string& part) {
  if (part.empty()) return;
  if (!text.empty()) text += separator;
  text += part;
}

}  // namespace

std::string HeaderVersion::text() const { return std::to_string(major) + "." + std::to_string(minor); }

std::string PictureInformation::scannerName() const {
  std::string name = scannerVendor;
  appendPart(name, " ", scannerProduct);
  return name;
}

// Empty both when there is no scene balance block and when the block's film code is not in the
// table.
std::string PictureInformation::filmName() const { return sceneBalance ? sceneBalance->film.name : ""; }

// The medium is left out of the test because code 0 is a real name, "colour negative", which a
// sector of zeros would otherwise seem to record.
bool PictureInformation::recordsScan() const {
  return recorded(scanTime) || !scannerVendor.empty() || !scannerProduct.empty() || sceneBalance.has_value() ||
         !photofinisher.empty();
}

std::optional<PictureInformation> readPictureInformation(const std::uint8_t* sector, std::size_t size) {
  // The null and size tests must come first, as they guard the comparison and every read below.
  if (sector == nullptr || size < informationSectorSize || std::memcmp(sector, "PCD_IPI", signatureLength) != 0)
    return std::nullopt;
  PictureInformation information;
  information.specificationVersion = versionAt(sector + specificationVersionAt);
  information.authoringSoftwareRelease = versionAt(sector + authoringSoftwareReleaseAt);
  information.magnification = versionAt(sector + magnificationAt);
  information.scanTime = bigEndian32(sector + scanTimeAt);
  information.modifyTime = bigEndian32(sector + modifyTimeAt);
  information.medium = coded(sector[mediumAt], media);
  information.characterSet = coded(sector[characterSetAt], characterSets);
  // Settled before the first textAt call, because it decides whether bytes from 0xA0 up become
  // letters or escapes.
  bool latin1 = information.characterSet.code == latin1CharacterSet;
  information.productType = textAt(sector, productTypeField, latin1);
  information.scannerVendor = textAt(sector, scannerVendorField, latin1);
  information.scannerProduct = textAt(sector, scannerProductField, latin1);
  information.scannerFirmwareVersion = textAt(sector, firmwareVersionField, latin1);
  information.scannerFirmwareDate = textAt(sector, firmwareDateField, latin1);
  information.scannerSerialNumber = textAt(sector, serialNumberField, latin1);
  // The code is the two raw bytes as one number, not the decimal value: "12.34" stands beside
  // 0x1234, which is 4660.
  information.scannerPixelSize = CodedField{bigEndian16(sector + pixelSizeAt), pixelSizeText(sector + pixelSizeAt)};
  information.workstationMake = textAt(sector, workstationMakeField, latin1);
  information.photofinisher = textAt(sector, photofinisherField, latin1);
  // Without the mark both optionals stay unset, so zeros there are not taken for film code 0 or
  // balance command 0.
  if (std::memcmp(sector + sceneBalanceMarkAt, "SBA", 3) == 0) {
    information.sceneBalance = sceneBalanceAt(sector);
    information.copyright = copyrightAt(sector, latin1);
  }
  // Bits 0 and 1 hold the orientation, bits 5 and 6 the compression class: 0x41 gives orientation
  // 1 and class code 2. Both masks leave 0 to 3, so these two tables always have a name.
  information.orientation = coded(sector[attributesAt] & 0x3u, orientations);
  information.compressionClass = coded((sector[attributesAt] >> 5) & 0x3u, compressionClasses);
  return information;
}

std::optional<PictureInformation> pictureInformationInFile(const std::vector<std::uint8_t>& fileStart) {
  if (fileStart.size() < informationSectorOffset + informationSectorSize) return std::nullopt;
  return readPictureInformation(fileStart.data() + informationSectorOffset, informationSectorSize);
}

std::string filmNamed(unsigned code) { return coded(code, films).name; }
std::string mediumNamed(unsigned code) { return coded(code, media).name; }

std::string filmDescription(const PictureInformation& information) {
  std::string film = information.filmName();
  // The medium counts only when the header records a scan, or an empty sector would be described
  // as colour negative. With no film name, the result can be "colour reversal; Lab Name".
  if (information.recordsScan()) appendPart(film, ", ", information.medium.name);
  appendPart(film, "; ", information.photofinisher);
  return film;
}

// The serial number appears only behind a scanner name, so one recorded alone is dropped. A header
// with just a scan time and medium 0 gives "colour negative".
std::string scanDescription(const PictureInformation& information) {
  if (!information.recordsScan()) return "";
  std::string scanner = information.scannerName();
  if (!scanner.empty()) {
    scanner = "on " + scanner;
    if (!information.scannerSerialNumber.empty()) scanner += " (serial " + information.scannerSerialNumber + ")";
  }
  std::string description = scanner;
  appendPart(description, "; ", filmDescription(information));
  return description;
}

}  // namespace host
