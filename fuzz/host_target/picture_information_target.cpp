/*
 * Reads the input as a bare information sector and, when that gives a result, a second time from a
 * made-up file start, and compares the two readings. textsOf flattens a reading into named
 * strings, so that fieldFaults can hold stored fields and composed descriptions to the same text
 * rules. The equality operators and same serve sameFields, which decides whether the readings
 * agree. The first fault ends the run, so the later steps can rely on a whole, signed sector.
 */
#include "fuzz/host_target/picture_information_target.h"

#include "fuzz/host_target/utf8_rules.h"
#include "host/inputs/picture_information.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace kelp::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Field {
  // Points at a string literal, so it outlives every copy of the Field; the text is owned because
  // scannerName() and the descriptions are composed on demand.
  const char* name;
  std::string text;
};

// A text missing from this list is checked by no rule in fieldFaults, so a new text field of the
// reading belongs here too.
std::vector<Field> textsOf(const host::PictureInformation& information) {
  std::vector<Field> fields = {
      {"product type", information.productType},
      {"scanner vendor", information.scannerVendor},
      {"scanner product", information.scannerProduct},
      {"firmware version", information.scannerFirmwareVersion},
      {"firmware date", information.scannerFirmwareDate},
      {"serial number", information.scannerSerialNumber},
      {"workstation make", information.workstationMake},
      {"photofinisher", information.photofinisher},
      {"pixel size", information.scannerPixelSize.name},
      {"medium", information.medium.name},
      {"character set", information.characterSet.name},
      {"orientation", information.orientation.name},
      {"compression class", information.compressionClass.name},
      {"scanner name", information.scannerName()},
      {"film name", information.filmName()},
      {"scan description", host::scanDescription(information)},
      {"film description", host::filmDescription(information)},
  };
  // The texts inside optional parts join the list only when the part was read; dereferencing an
  // absent one would be undefined.
  if (information.sceneBalance) fields.push_back({"scene balance command", information.sceneBalance->command.name});
  if (information.copyright) fields.push_back({"copyright file", information.copyright->fileName});
  return fields;
}

// These operators are visible to the code below them in this namespace, but not to templates in
// std, which look in the namespace of the host types.
bool operator==(const host::HeaderVersion& a, const host::HeaderVersion& b) {
  return a.major == b.major && a.minor == b.minor;
}
bool operator==(const host::CodedField& a, const host::CodedField& b) { return a.code == b.code && a.name == b.name; }
bool operator==(const host::SceneBalance& a, const host::SceneBalance& b) {
  return a.revision == b.revision && a.command == b.command && a.film == b.film;
}
bool operator==(const host::CopyrightNotice& a, const host::CopyrightNotice& b) {
  return a.status == b.status && a.fileName == b.fileName;
}

template <typename T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
  // Two absent values are equal. Once has_value agrees, a present a means a present b, so neither
  // dereference can meet an empty optional.
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Whether two readings hold the same fields.
bool sameFields(const host::PictureInformation& a, const host::PictureInformation& b) {
  // Compares field by field, so a field left out here could differ between the two readings
  // without being noticed.
  return a.specificationVersion == b.specificationVersion && a.authoringSoftwareRelease == b.authoringSoftwareRelease &&
         a.magnification == b.magnification && a.scanTime == b.scanTime && a.modifyTime == b.modifyTime &&
         a.medium == b.medium && a.productType == b.productType && a.scannerVendor == b.scannerVendor &&
         a.scannerProduct == b.scannerProduct && a.scannerFirmwareVersion == b.scannerFirmwareVersion &&
         a.scannerFirmwareDate == b.scannerFirmwareDate && a.scannerSerialNumber == b.scannerSerialNumber &&
         a.scannerPixelSize == b.scannerPixelSize && a.workstationMake == b.workstationMake &&
         a.characterSet == b.characterSet && a.photofinisher == b.photofinisher && same(a.sceneBalance, b.sceneBalance) &&
         same(a.copyright, b.copyright) && a.orientation == b.orientation &&
         a.compressionClass == b.compressionClass;
}

std::string fieldFaults(const host::PictureInformation& information) {
  for (const Field& field : textsOf(information)) {
    std::string fault = terminalFault(field.text);
    if (!fault.empty()) return std::string(field.name) + ": " + fault;
    // front and back need a text that is not empty. Testing for the plain space is enough for tabs
    // and line ends as well, since terminalFault has already refused everything below 0x20.
    if (!field.text.empty() && (field.text.front() == ' ' || field.text.back() == ' '))
      return std::string(field.name) + ": a space at one end";
  }
  // An unrestricted notice may be present, but then its file name must be empty.
  if (information.copyright && !information.copyright->restricted() && !information.copyright->fileName.empty())
    return "a copyright file named where no restrictions apply";
  // The rule runs one way: a header that records a scan may still give an empty description.
  if (!information.recordsScan() && !host::scanDescription(information).empty())
    return "a scan described where the header records none";
  return "";
}

}  // namespace

std::string runPictureInformation(const std::uint8_t* data, std::size_t size) {
  // The sector in a block of its own size, so that a read past it is caught.
  const Bytes sector(data, data + size);
  const std::optional<host::PictureInformation> information = host::readPictureInformation(sector.data(), size);
  // The size is tested first, so memcmp runs only when the seven signature bytes are there. This
  // works out independently what the reader should have decided.
  const bool whole = size >= host::informationSectorSize && std::memcmp(sector.data(), "PCD_IPI", 7) == 0;
  // Fails in both directions: 2047 signed bytes must give nothing, and 2048 signed bytes must give
  // a reading.
  if (information.has_value() != whole)
    return whole ? "a whole signed sector gave nothing" : "information from a short or unsigned sector";
  // A rightly refused input passes here; everything below has at least one whole sector to work
  // with.
  if (!information) return "";
  std::string fault = fieldFaults(*information);
  if (!fault.empty()) return fault;

  // Only the sector's 2048 bytes count: read from a file's start, with the
  // rest of the input after them, the fields are the same.
  Bytes fileStart(host::informationSectorOffset + size, 0xFF);
  // Overwrites the 0xFF filler from the sector's offset to the end, so only the bytes before the
  // sector keep it.
  std::copy(sector.begin(), sector.end(), fileStart.begin() + host::informationSectorOffset);
  const std::optional<host::PictureInformation> fromFile = host::pictureInformationInFile(fileStart);
  if (!fromFile || !sameFields(*fromFile, *information)) return "the file's start read otherwise than its sector alone";
  // One byte short of a whole sector, with the signature still in place. As size is at least a
  // sector here, resize only ever shortens the buffer and adds no zero bytes.
  fileStart.resize(host::informationSectorOffset + host::informationSectorSize - 1);
  if (host::pictureInformationInFile(fileStart).has_value()) return "information from a file cut in its sector";
  return "";
}

}  // namespace kelp::fuzz
