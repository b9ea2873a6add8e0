/*
 * Turns what a picture's header records into text for people and JSON for scripts. One table,
 * built afresh on each call, holds both forms of every field, so the detail lines and the JSON
 * object walk the same fields in the same order and differ only in the half they take. The
 * one-line scan summary and the date members stand apart from that table: they start from the date
 * chosen for the picture and say where it came from. Nothing is printed here; the caller adds
 * indentation and the enclosing object.
 */
#include "host/commands/picture_report.h"

#include "host/output/tag_text.h"

#include <cstdio>

namespace host {

namespace {

// One field of the header, as info's text and its JSON give it.
struct ReportField {
  // Key and label are held as pointers, not copies, so they must outlive the field; string
  // literals do.
  const char* key;    // the JSON member's name
  const char* label;  // what --details calls it
  // Finished JSON, already quoted or built as an object: pictureJson inserts it as it stands, so
  // text must pass through jsonString before it gets here.
  std::string json;   // the member's value
  std::string text;   // what a person reads
};

// A code without a known name keeps its number and gets a null name, so a script can still tell
// unknown codes apart: code 9 without a name gives {"code": 9, "name": null}.
std::string jsonCoded(const CodedField& field) {
  return "{\"code\": " + std::to_string(field.code) +
         ", \"name\": " + (field.name.empty() ? std::string("null") : jsonString(field.name)) + "}";
}

std::string textCoded(const CodedField& field) {
  return (field.name.empty() ? std::string("unknown") : field.name) + " (" + std::to_string(field.code) + ")";
}

// An empty field is told as not recorded, the JSON's empty string kept.
ReportField textField(const char* key, const char* label, const std::string& text) {
  return ReportField{key, label, jsonString(text), text.empty() ? "not recorded" : text};
}

ReportField versionField(const char* key, const char* label, const HeaderVersion& version) {
  return textField(key, label, version.text());
}

ReportField codedField(const char* key, const char* label, const CodedField& field) {
  return ReportField{key, label, jsonCoded(field), textCoded(field)};
}

// A time as its seconds and, where it holds one, its date.
ReportField timeField(const char* key, const char* label, std::uint32_t time) {
  // Decides both forms at once. The raw seconds are shown even when the time does not count as
  // recorded, so the header's value is never hidden; only the date gives way to null or "not
  // recorded".
  bool recorded = PictureInformation::recorded(time);
  std::string date = recorded ? utcDateText(time) : "";
  return ReportField{key, label,
                     "{\"seconds\": " + std::to_string(time) +
                         ", \"utc\": " + (recorded ? jsonString(date) : std::string("null")) + "}",
                     recorded ? date + " (" + std::to_string(time) + ")" : "not recorded (" + std::to_string(time) + ")"};
}

ReportField pixelSizeField(const CodedField& size) {
  // "0x", four digits and the closing NUL take seven of the eight bytes. The text shows the code
  // in hexadecimal because its digits are read as BCD; the JSON gives the same code in decimal.
  char code[8];
  std::snprintf(code, sizeof(code), "0x%04X", size.code);
  return ReportField{"scannerPixelSize", "scanner pixel size",
                     "{\"code\": " + std::to_string(size.code) + ", \"micrometres\": " +
                         (size.name.empty() ? std::string("null") : jsonString(size.name)) + "}",
                     (size.name.empty() ? std::string("not BCD") : size.name + " micrometres") + " (" + code + ")"};
}

ReportField sceneBalanceField(const std::optional<SceneBalance>& balance) {
  if (!balance) return ReportField{"sceneBalance", "scene balance", "null", "not recorded"};
  return ReportField{"sceneBalance", "scene balance",
                     "{\"revision\": " + jsonString(balance->revision.text()) +
                         ", \"command\": " + jsonCoded(balance->command) + ", \"film\": " + jsonCoded(balance->film) +
                         "}",
                     "revision " + balance->revision.text() + ", " + textCoded(balance->command) + ", film " +
                         textCoded(balance->film)};
}

ReportField copyrightField(const std::optional<CopyrightNotice>& copyright) {
  if (!copyright) return ReportField{"copyright", "copyright", "null", "not recorded"};
  // The file name is optional within a notice: the text leaves the phrase out when it is empty,
  // while the JSON keeps an empty string.
  std::string file = copyright->fileName.empty() ? "" : ", stated in " + copyright->fileName;
  return ReportField{"copyright", "copyright",
                     "{\"status\": " + jsonCoded(copyright->status) +
                         ", \"fileName\": " + jsonString(copyright->fileName) + "}",
                     textCoded(copyright->status) + file};
}

// The order here is the order of both outputs, and each key becomes a member of one JSON object,
// so keys must stay unique. A field added here appears in the details and the JSON alike.
std::vector<ReportField> reportFields(const PictureInformation& information) {
  return {
      versionField("specificationVersion", "Image Pac version", information.specificationVersion),
      versionField("authoringSoftwareRelease", "authoring software release", information.authoringSoftwareRelease),
      versionField("magnification", "magnification", information.magnification),
      timeField("scanTime", "scan time", information.scanTime),
      timeField("modifyTime", "modify time", information.modifyTime),
      codedField("medium", "medium", information.medium),
      textField("productType", "product type", information.productType),
      textField("scannerVendor", "scanner vendor", information.scannerVendor),
      textField("scannerProduct", "scanner product", information.scannerProduct),
      textField("scannerFirmwareVersion", "scanner firmware version", information.scannerFirmwareVersion),
      textField("scannerFirmwareDate", "scanner firmware date", information.scannerFirmwareDate),
      textField("scannerSerialNumber", "scanner serial number", information.scannerSerialNumber),
      pixelSizeField(information.scannerPixelSize),
      textField("workstationMake", "workstation make", information.workstationMake),
      codedField("characterSet", "character set", information.characterSet),
      textField("photofinisher", "photofinisher", information.photofinisher),
      sceneBalanceField(information.sceneBalance),
      copyrightField(information.copyright),
      codedField("orientation", "orientation", information.orientation),
      codedField("compressionClass", "compression class", information.compressionClass),
  };
}

}  // namespace

// Tries the cases from least known to best: no header information, then a date that is the scan
// time itself, then a date from elsewhere, which needs a reason why the scan time was not used.
std::string scanLine(const PictureFacts& facts) {
  const PictureDate& date = facts.date;
  if (!facts.information) return std::string("dated by ") + dateOriginPhrase(date.origin) + " (its header records nothing)";
  const PictureInformation& information = *facts.information;
  std::string description = scanDescription(information);
  if (date.origin == DateOrigin::ScanTime)
    return "scanned " + utcDateText(information.scanTime) + (description.empty() ? "" : " " + description);
  // With a description "X" the line begins "scanned X; dated by ..."; without one it begins at
  // "dated by", leaving no stray separator.
  std::string line = description.empty() ? "" : "scanned " + description + "; ";
  line += std::string("dated by ") + dateOriginPhrase(date.origin);
  // The header does hold a scan time, yet the date came from another origin, so the rejected time
  // is shown beside the one used.
  if (PictureInformation::recorded(information.scanTime))
    return line + " (the scan time in its header, " + utcDateText(information.scanTime) + ", is not plausible)";
  return line + " (its header records no scan time)";
}

std::vector<std::string> detailLines(const PictureInformation& information) {
  std::vector<std::string> lines;
  for (const ReportField& field : reportFields(information)) lines.push_back(std::string(field.label) + ": " + field.text);
  return lines;
}

std::string pictureJson(const PictureInformation& information) {
  std::string json = "{";
  for (const ReportField& field : reportFields(information)) {
    // The opening brace alone makes the size 1, so a larger size means a member is already there
    // and needs a comma before the next.
    if (json.size() > 1) json += ", ";
    json += jsonString(field.key) + ": " + field.json;
  }
  return json + "}";
}

// The result starts with a comma and has no braces: it can only be appended to an object that
// already has a member.
std::string jsonDateMembers(const PictureDate& date) {
  // Without a date the same three members are still written, so scripts find the same keys for
  // each picture.
  if (!date.seconds) return ", \"date\": null, \"time\": null, \"dateFrom\": \"unknown\"";
  return ", \"date\": " + jsonString(utcDateText(*date.seconds)) + ", \"time\": " + std::to_string(*date.seconds) +
         ", \"dateFrom\": " + jsonString(dateOriginName(date.origin));
}

}  // namespace host
