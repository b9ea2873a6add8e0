// What a Photo CD picture records about itself in its information sector:
// the 2048 bytes from byte 2048 of the file, which open with "PCD_IPI". The
// sector names when and on which scanner the picture was made, from which
// film and medium, by which photofinisher, with which scene balance and
// copyright status.
//
// Every field is read at a fixed offset from the start of the sector;
// numbers are big-endian. Text fields are fixed width, padded with spaces or
// zeros, and may hold any byte: they come out trimmed and as valid UTF-8, a
// byte outside the header's character set written as "\xNN". A sector that
// is missing, cut or without its signature gives no information at all,
// which never makes the picture itself fail.
//
// The fields keep their raw codes beside their names, so that a reader of
// this struct (info's JSON, the album) can show a code the tables here do not
// know as a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A two-byte version: the byte at its offset is the major number, the next
// the minor; "1.2", "16.10".
struct HeaderVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;

  std::string text() const;
};

// A one- or two-byte code with its name; name is empty for a code the
// tables do not know.
struct CodedField {
  unsigned code = 0;
  std::string name;
};

// The scene balance block, present when the header marks it with "SBA".
struct SceneBalance {
  HeaderVersion revision;
  CodedField command;  // which of the neutral and colour balances were applied
  CodedField film;     // the film the balance was made for ("Kodak Gold 200 Gen 2")
};

// Read together with the scene balance block, which it follows.
struct CopyrightNotice {
  CodedField status;     // 1 restrictions apply, 255 not specified
  std::string fileName;  // the disc's file that states them; read only when they apply

  bool restricted() const { return status.code == restrictionsApply; }
  static constexpr unsigned restrictionsApply = 1;
};

struct PictureInformation {
  HeaderVersion specificationVersion;
  HeaderVersion authoringSoftwareRelease;
  HeaderVersion magnification;
  // Seconds since 1970-01-01 UTC, unsigned as stored (so until 2106); 0 and
  // 0xFFFFFFFF mean not recorded (see recorded()).
  std::uint32_t scanTime = 0;
  std::uint32_t modifyTime = 0;
  CodedField medium;  // "colour negative", "colour reversal", ...
  std::string productType;
  std::string scannerVendor;   // "KODAK"
  std::string scannerProduct;  // "PCD SCANNER 2000"
  std::string scannerFirmwareVersion;
  std::string scannerFirmwareDate;
  std::string scannerSerialNumber;
  // The scanner's pixel pitch: two BCD bytes, "12.34" micrometres; the name
  // is empty when the bytes are not BCD.
  CodedField scannerPixelSize;
  std::string workstationMake;
  CodedField characterSet;
  std::string photofinisher;
  std::optional<SceneBalance> sceneBalance;
  std::optional<CopyrightNotice> copyright;
  CodedField orientation;       // from the picture's attribute byte: 0 upright, 1 and 3 on its side
  CodedField compressionClass;  // from the picture's attribute byte

  // A time field that holds a time (neither 0 nor all ones).
  static bool recorded(std::uint32_t time) { return time != 0 && time != 0xFFFFFFFFu; }
  // "KODAK PCD SCANNER 2000": vendor and product, either alone, or empty.
  std::string scannerName() const;
  // "Kodak Gold 200 Gen 2" or empty.
  std::string filmName() const;
  // Whether the header says anything of the scan beyond the zeros of an
  // empty sector: a scan time, a scanner, a scene balance or a photofinisher.
  bool recordsScan() const;
};

constexpr std::size_t informationSectorOffset = 2048;
constexpr std::size_t informationSectorSize = 2048;

// The fields of `sector` (the sector's own bytes, `size` of them); nothing
// when the sector is shorter than 2048 bytes or does not open with
// "PCD_IPI".
std::optional<PictureInformation> readPictureInformation(const std::uint8_t* sector, std::size_t size);
// The same from the start of a picture file (at least 4096 bytes of it for
// any information).
std::optional<PictureInformation> pictureInformationInFile(const std::vector<std::uint8_t>& fileStart);

// The name of a film code, of a medium code; empty for one the tables do
// not know.
std::string filmNamed(unsigned code);
std::string mediumNamed(unsigned code);

// What a person is told of the scan in one phrase, from what the header
// holds: "on KODAK PCD SCANNER 2000 (serial 42); Kodak Gold 200 Gen 2, colour
// negative; Lab Name"; empty when it records nothing of the scan.
std::string scanDescription(const PictureInformation& information);
// The film, medium and photofinisher part of it: "Kodak Gold 200 Gen 2,
// colour negative; Lab Name".
std::string filmDescription(const PictureInformation& information);

}  // namespace host
