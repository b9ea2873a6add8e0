// The reader of a picture's information sector, on sectors built byte by
// byte from the documented offsets (counted from the sector's start, numbers
// big-endian), and the date rule that picks the picture's date from it.
#include "host/inputs/picture_date.h"
#include "host/inputs/picture_information.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using host::PictureInformation;

// Builds one sector in memory: 2048 zero bytes with the signature already at offset 0, so a fresh
// Sector is readable but records nothing. The setters return the sector itself, which lets a test
// chain writes and end with read(). None of them checks its offset, so offset plus length must
// stay within 2048.
struct Sector {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(2048, 0);

  Sector() { text(0, "PCD_IPI"); }
  Sector& byte(std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return *this;
  }
  // Copies just the characters, with no terminator and no padding, so whatever stood behind them
  // stays. Over a fresh sector a short text is therefore followed by zeros.
  Sector& text(std::size_t at, const std::string& value) {
    std::memcpy(&bytes[at], value.data(), value.size());
    return *this;
  }
  // High byte first: the film code 9999 is 0x270F and is stored as 0x27, then 0x0F.
  Sector& number16(std::size_t at, unsigned value) { return byte(at, value >> 8 & 0xFF).byte(at + 1, value & 0xFF); }
  // Two big-endian halves, the upper one first: 836388760 is 0x31DA4798, so offset 13 receives 31
  // DA 47 98.
  Sector& number32(std::size_t at, std::uint32_t value) { return number16(at, value >> 16).number16(at + 2, value & 0xFFFF); }
  // A text field of `width` bytes, padded with spaces.
  Sector& padded(std::size_t at, std::size_t width, const std::string& value) {
    // The spaces go in before the text, which then overwrites the front of the field. A value
    // longer than the width would run into the next field.
    std::memset(&bytes[at], ' ', width);
    return text(at, value);
  }

  PictureInformation read() const {
    // Passes the vector's real size, so the reader sees a whole sector.
    std::optional<PictureInformation> information = host::readPictureInformation(bytes.data(), bytes.size());
    // A fatal assertion cannot be used in a function that returns a value. After a refused sector
    // the test therefore goes on with an empty PictureInformation and fails on its fields as well.
    EXPECT_TRUE(information.has_value());
    return information.value_or(PictureInformation{});
  }
};

// A sector with its fields filled, mostly with values that differ from their neighbours', so that
// a field read from a wrong offset shows up as a wrong value. Other tests copy it and spoil one
// detail.
Sector filledSector() {
  Sector sector;
  sector.byte(7, 1).byte(8, 2);    // Image Pac version
  sector.byte(9, 3).byte(10, 4);   // authoring software release
  sector.byte(11, 5).byte(12, 6);  // magnification
  sector.number32(13, 836388760);  // scan time: 1996-07-03 10:12:40 UTC
  sector.number32(17, 836475160);  // modify time: a day later
  sector.byte(21, 1);              // colour reversal
  sector.padded(22, 20, "PHOTO CD");
  sector.padded(42, 20, "KODAK");
  // Exactly 16 characters, so the field has no padding and the firmware version follows at 78
  // without a gap.
  sector.padded(62, 16, "PCD SCANNER 2000");
  sector.text(78, "3.10");
  sector.text(82, "19950612");
  sector.padded(90, 20, "4711");
  // One decimal digit per half byte: 0x12 and 0x34 are read as code 0x1234 and named "12.34".
  sector.byte(110, 0x12).byte(111, 0x34);  // pixel size, BCD
  sector.padded(112, 20, "KODAK PIW");
  sector.byte(132, 3);  // 95 characters ISO 646
  sector.padded(165, 60, "Harbour Photo Lab");
  // The three letters mark the block. The two bytes after them are its revision, 2.1, and the next
  // is the command, 2.
  sector.text(225, "SBA").byte(228, 2).byte(229, 1).byte(230, 2);
  sector.number16(325, 61);  // Kodak Gold 200 Gen 2
  sector.byte(331, 1).text(332, "COPYRGHT.TXT");
  // Two values share this byte, which is 0x21 as a whole. The reader has to separate the class
  // from the orientation to arrive at code 1.
  sector.byte(1538, 0x20 | 0x01);  // compression class 2, lying on its side
  return sector;
}

TEST(PictureInformation, EveryFieldAtItsOffset) {
  PictureInformation information = filledSector().read();
  EXPECT_EQ(information.specificationVersion.text(), "1.2");
  EXPECT_EQ(information.authoringSoftwareRelease.text(), "3.4");
  EXPECT_EQ(information.magnification.text(), "5.6");
  EXPECT_EQ(information.scanTime, 836388760u);
  EXPECT_EQ(information.modifyTime, 836475160u);
  EXPECT_EQ(information.medium.code, 1u);
  EXPECT_EQ(information.medium.name, "colour reversal");
  EXPECT_EQ(information.productType, "PHOTO CD");
  EXPECT_EQ(information.scannerVendor, "KODAK");
  EXPECT_EQ(information.scannerProduct, "PCD SCANNER 2000");
  EXPECT_EQ(information.scannerFirmwareVersion, "3.10");
  EXPECT_EQ(information.scannerFirmwareDate, "19950612");
  EXPECT_EQ(information.scannerSerialNumber, "4711");
  EXPECT_EQ(information.scannerPixelSize.code, 0x1234u);
  EXPECT_EQ(information.scannerPixelSize.name, "12.34");
  EXPECT_EQ(information.workstationMake, "KODAK PIW");
  EXPECT_EQ(information.characterSet.code, 3u);
  EXPECT_EQ(information.characterSet.name, "95 characters ISO 646");
  EXPECT_EQ(information.photofinisher, "Harbour Photo Lab");
  // Fatal, because the lines below dereference the optional.
  ASSERT_TRUE(information.sceneBalance.has_value());
  EXPECT_EQ(information.sceneBalance->revision.text(), "2.1");
  EXPECT_EQ(information.sceneBalance->command.code, 2u);
  EXPECT_EQ(information.sceneBalance->command.name, "neutral balance on, colour balance off");
  EXPECT_EQ(information.sceneBalance->film.code, 61u);
  EXPECT_EQ(information.sceneBalance->film.name, "Kodak Gold 200 Gen 2");
  ASSERT_TRUE(information.copyright.has_value());
  EXPECT_TRUE(information.copyright->restricted());
  EXPECT_EQ(information.copyright->fileName, "COPYRGHT.TXT");
  EXPECT_EQ(information.compressionClass.code, 1u);
  // The stored code counts from zero, so code 1 is named class 2.
  EXPECT_EQ(information.compressionClass.name, "class 2: large format film");

  EXPECT_EQ(information.scannerName(), "KODAK PCD SCANNER 2000");
  // The parts are the scanner with its serial number, then film and medium, then the
  // photofinisher, joined by semicolons.
  EXPECT_EQ(host::scanDescription(information),
            "on KODAK PCD SCANNER 2000 (serial 4711); Kodak Gold 200 Gen 2, colour reversal; Harbour Photo Lab");
}

// Three layers are checked apart: the stored number is handed on unchanged, recorded() rejects
// just the two filler values, and plausibleScanTime() also weighs the time against a lower limit
// and "now". 2200000000 exceeds the signed 32-bit maximum of 2147483647, so a signed read would
// turn it negative.
TEST(PictureInformation, TimesAreUnsignedAndZeroOrAllOnesMeanNotRecorded) {
  struct Case {
    std::uint32_t stored;
    bool recorded;
    bool plausibleScan;  // with "now" at 2026-12-25
  } cases[] = {
      {0, false, false},
      {0xFFFFFFFFu, false, false},
      {836388760, true, true},      // 1996
      {600000000, true, false},     // 1989: before Photo CD
      {2200000000u, true, false},   // 2039, after 2038 and still positive: the future
      {1798156800u, true, true},    // 2026-12-25 00:00 itself
  };
  // A fixed "now" keeps the results independent of the clock. The last case equals it, which shows
  // that the upper limit itself still counts as plausible.
  const std::int64_t now = 1798156800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    PictureInformation information = Sector().number32(13, c.stored).read();
    EXPECT_EQ(information.scanTime, c.stored);
    EXPECT_EQ(PictureInformation::recorded(information.scanTime), c.recorded);
    EXPECT_EQ(host::plausibleScanTime(information.scanTime, now), c.plausibleScan);
  }
}

// The character set byte decides what becomes of a byte above 0x7F. With code 3, E9 turns into the
// four characters \xE9; with code 4 it turns into the two UTF-8 bytes C3 A9. Control bytes are
// escaped under code 4 too.
TEST(PictureInformation, TextIsTrimmedAndKeptValidUtf8) {
  struct Case {
    std::string stored;  // the 20 bytes of the scanner vendor field, or fewer then zeros
    std::uint8_t characterSet;
    std::string read;
  } cases[] = {
      {"KODAK               ", 3, "KODAK"},
      {"  KODAK  ", 3, "KODAK"},
      {"ABCDEFGHIJKLMNOPQRST", 3, "ABCDEFGHIJKLMNOPQRST"},  // no padding: the whole width, nothing beyond
      {"Caf\xE9 Lab", 3, "Caf\\xE9 Lab"},                   // outside ISO 646: escaped
      {"Caf\xE9 Lab", 4, "Caf\xC3\xA9 Lab"},                // ISO 8859-1: the letter, in UTF-8
      {"A\x01\x7F\x9F\xFF", 4, "A\\x01\\x7F\\x9F\xC3\xBF"},  // controls escaped even in Latin-1
      {"AB\0CD", 3, "AB"},                                    // zeros pad the field
      {"", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    Sector sector;
    sector.byte(132, c.characterSet).text(42, c.stored);
    // The vendor field covers offsets 42 to 61. A reader that ran past its 20 bytes would append
    // this Z to the vendor that fills the whole width.
    sector.text(62, "Z");  // the product field, right after the vendor's
    PictureInformation information = sector.read();
    EXPECT_EQ(information.scannerVendor, c.read);
    EXPECT_EQ(information.scannerProduct, "Z");
  }
}

// A code without a known name leaves the name empty and keeps the number, so a caller can still
// report it.
TEST(PictureInformation, UnknownCodesKeepTheirNumbers) {
  Sector sector;
  // The half bytes A and B are no decimal digits, so 0xAB01 gets no name.
  sector.byte(21, 77).byte(132, 9).byte(110, 0xAB).byte(111, 0x01);
  sector.text(225, "SBA").byte(230, 9).number16(325, 9999).byte(331, 0);
  PictureInformation information = sector.read();
  EXPECT_EQ(information.medium.code, 77u);
  EXPECT_EQ(information.medium.name, "");
  EXPECT_EQ(information.characterSet.code, 9u);
  EXPECT_EQ(information.characterSet.name, "");
  EXPECT_EQ(information.scannerPixelSize.code, 0xAB01u);
  EXPECT_EQ(information.scannerPixelSize.name, "") << "not BCD";
  ASSERT_TRUE(information.sceneBalance.has_value());
  EXPECT_EQ(information.sceneBalance->command.code, 9u);
  EXPECT_EQ(information.sceneBalance->command.name, "");
  EXPECT_EQ(information.sceneBalance->film.code, 9999u);
  EXPECT_EQ(information.sceneBalance->film.name, "");
  EXPECT_EQ(information.copyright->status.code, 0u);
  EXPECT_FALSE(information.copyright->restricted());
  EXPECT_EQ(information.copyright->fileName, "") << "read only where restrictions apply";
}

TEST(PictureInformation, SceneBalanceAndCopyrightOnlyWhereTheBlockIsMarked) {
  Sector sector = filledSector();
  sector.text(225, "XYZ");
  PictureInformation information = sector.read();
  EXPECT_FALSE(information.sceneBalance.has_value());
  EXPECT_FALSE(information.copyright.has_value());
  EXPECT_EQ(information.filmName(), "");
  EXPECT_EQ(information.photofinisher, "Harbour Photo Lab") << "the fields before the block stay";
}

TEST(PictureInformation, CutOrUnsignedSectorsGiveNoInformation) {
  Sector good = filledSector();
  // The buffer does hold 2048 bytes; the reader has to go by the size it is told.
  EXPECT_FALSE(host::readPictureInformation(good.bytes.data(), 2047).has_value()) << "one byte short";
  EXPECT_FALSE(host::readPictureInformation(good.bytes.data(), 0).has_value());
  EXPECT_FALSE(host::readPictureInformation(nullptr, 2048).has_value());
  Sector unsigned_ = good;
  // Changes the last letter of the signature, so a comparison of fewer than seven characters would
  // let it pass.
  unsigned_.byte(6, 'X');
  EXPECT_FALSE(host::readPictureInformation(unsigned_.bytes.data(), 2048).has_value());

  // From a file's start: the sector begins at byte 2048 and must be whole.
  std::vector<std::uint8_t> file(4096, 0xFF);
  std::copy(good.bytes.begin(), good.bytes.end(), file.begin() + 2048);
  EXPECT_TRUE(host::pictureInformationInFile(file).has_value());
  // Drops the sector's last byte, which holds no field set here; the length alone causes the
  // refusal.
  file.resize(4095);
  EXPECT_FALSE(host::pictureInformationInFile(file).has_value());
}

TEST(PictureInformation, AnEmptyHeaderRecordsNoScan) {
  PictureInformation information = Sector().read();
  EXPECT_FALSE(information.recordsScan());
  EXPECT_EQ(host::scanDescription(information), "");
  // Code 0 is a medium code as well, so a zeroed header would otherwise seem to name a film.
  EXPECT_EQ(host::filmDescription(information), "") << "the medium code 0 of a zeroed header is not told";
}

// The order of preference is a plausible scan time, then the disc's record, then the file's time.
// With none of them the date has no seconds and its origin is Unknown.
TEST(PictureDate, ScanTimeThenDiscRecordThenFileTime) {
  const std::int64_t now = 1798156800;
  const std::optional<std::int64_t> disc = 1000000000, file = 1700000000, none;
  std::optional<PictureInformation> scanned = filledSector().read();
  std::optional<PictureInformation> unscanned = Sector().read();
  // This scan time counts as recorded but lies after "now", so the choice must pass over it and go
  // on to the file's time.
  std::optional<PictureInformation> future = Sector().number32(13, 2200000000u).read();
  struct Case {
    const char* what;
    std::optional<PictureInformation> information;
    std::optional<std::int64_t> disc, file;
    std::optional<std::int64_t> seconds;
    host::DateOrigin origin;
  } cases[] = {
      {"scanned, on a disc", scanned, disc, file, 836388760, host::DateOrigin::ScanTime},
      {"no scan time, on a disc", unscanned, disc, file, disc, host::DateOrigin::DiscRecord},
      {"a scan time in the future", future, none, file, file, host::DateOrigin::FileTime},
      {"no header", std::nullopt, none, file, file, host::DateOrigin::FileTime},
      {"nothing known", std::nullopt, none, none, none, host::DateOrigin::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::PictureDate date = host::choosePictureDate(c.information, c.disc, c.file, now);
    EXPECT_EQ(date.seconds, c.seconds);
    EXPECT_EQ(date.origin, c.origin);
  }
}

}  // namespace
