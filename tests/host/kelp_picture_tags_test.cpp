// What the picture knows, as a person and a photo library meet it: the
// fields of its information sector through `kelp info --json` against
// exiftool's reading of the same files, field by field; the outputs' tags
// read back with exiftool (JPEG, PNG, TIFF) and their modification times;
// a damaged or empty header that changes nothing else; the real third-party
// sample.
#include "tests/support/kelp_cli_fixture.h"

#include "tools/pcd_writer/pcd_writer.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace kelpcli;
// Each test writes a picture, or takes the sample, and runs kelp on it. These helpers turn the
// reports of kelp and of exiftool into the same Json type, so that fields can be compared by key.
class KelpPictureTags : public KelpCliFixture {
 protected:
  // Puts `scan` into the header of a 768x512 test picture. The result is the written file's path,
  // ready to be handed to kelp or exiftool.
  std::string writeScanned(const std::string& name, const pcdwriter::ScanRecord& scan) {
    pcdwriter::WriteOptions options;
    options.scan = scan;
    return writePcd(name, pcdwriter::writePicture(pcdwriter::makePattern(Pattern::patches, 768, 512), options));
  }

  // exiftool's reading of `file` (-n: codes as numbers), or an object
  // without members when exiftool cannot be run.
  Json exiftool(const std::string& file, const std::string& options) {
    // Every call writes the same file, so a reading has to be parsed before the next call starts.
    // That holds here because the parsed object is returned, not the path.
    std::string out = path("exiftool.json");
    // `options` stays outside the quotes so that the shell splits a value like "-n -PhotoCD:all"
    // into two arguments. The file name is quoted and stays one.
    std::string command = "exiftool -j " + options + " '" + file + "' >" + out + " 2>/dev/null";
    Json json;
    // The order matters: the text is parsed only after a successful exit, and the items are
    // counted only after a successful parse. With -j exiftool writes an array with one object per
    // file, so one file must give exactly one item.
    if (std::system(command.c_str()) != 0 || !JsonReader(readText(out)).read(json) || json.items.size() != 1)
      return Json();
    return json.items[0];
  }

  // Failures are recorded with EXPECT, which does not stop the test. The caller then goes on with
  // a default Json, so a test that depends on the picture object asserts its kind first.
  Json infoJson(const std::string& file) {
    RunResult result = run("info --json " + file);
    EXPECT_EQ(result.status, 0) << result.err;
    Json json;
    EXPECT_TRUE(JsonReader(result.out).read(json)) << result.out;
    return json.items.empty() ? Json() : json.items[0];
  }
};

// Tests ask this before they rely on exiftool(), because an empty reading alone would not tell a
// missing program from a file it could not read.
bool exiftoolRuns() {
#ifdef _WIN32
  return false;  // the tests run under Wine, exiftool is a Linux program
#else
  return std::system("exiftool -ver >/dev/null 2>&1") == 0;
#endif
}

// exiftool gives "1996:07:03 10:12:40+00:00"; info "1996-07-03 10:12:40 UTC".
std::string infoDateOf(std::string exiftoolDate) {
  // The expected form has 10 characters of date, a space, 8 of time and 6 of offset, 25 in all.
  // Any other length gives a text that cannot equal a date from info, so the comparison fails and
  // shows what exiftool said, and the indexing below stays within the string.
  if (exiftoolDate.size() != 25) return "bad date " + exiftoolDate;
  // Only the date's colons, at 4 and 7, become hyphens; those of the time, at 13 and 16, stay. The
  // first 19 characters end before the offset, which " UTC" replaces.
  exiftoolDate[4] = exiftoolDate[7] = '-';
  return exiftoolDate.substr(0, 19) + " UTC";
}

// A text field of exiftool's may come as a number ("3.10" as 3.1).
void expectSameText(const Json& exif, const std::string& kelp, const char* what) {
  // As numbers, "3.10" and "3.1" are equal, so this branch cannot see a lost trailing zero. It is
  // taken only when exiftool's JSON has already dropped that difference.
  if (exif.kind == Json::Kind::Number) {
    EXPECT_DOUBLE_EQ(exif.number, std::atof(kelp.c_str())) << what;
  } else {
    EXPECT_EQ(exif.text, kelp) << what;
  }
}

// `exif` is the reading with -n, where codes are numbers, and `named` is the reading without it,
// needed only for the film's name. `picture` is the "picture" object of `info --json` for the same
// file.
void expectSameFields(const Json& exif, const Json& named, const Json& picture) {
  expectSameText(exif["SpecificationVersion"], picture["specificationVersion"].text, "Image Pac version");
  expectSameText(exif["AuthoringSoftwareRelease"], picture["authoringSoftwareRelease"].text, "authoring software");
  expectSameText(exif["ImageMagnificationDescriptor"], picture["magnification"].text, "magnification");
  EXPECT_EQ(infoDateOf(exif["CreateDate"].text), picture["scanTime"]["utc"].text) << "scan time";
  EXPECT_EQ(infoDateOf(exif["ModifyDate"].text), picture["modifyTime"]["utc"].text) << "modify time";
  EXPECT_EQ(exif["ImageMedium"].number, picture["medium"]["code"].number) << "medium";
  // Pairs exiftool's tag names with the keys of info. All of them go through expectSameText, since
  // even a serial number such as 4711 or a firmware date such as 19950612 may arrive as a JSON
  // number.
  const struct {
    const char* exiftool;
    const char* kelp;
  } texts[] = {
      {"ProductType", "productType"},
      {"ScannerVendorID", "scannerVendor"},
      {"ScannerProductID", "scannerProduct"},
      {"ScannerFirmwareVersion", "scannerFirmwareVersion"},
      {"ScannerFirmwareDate", "scannerFirmwareDate"},
      {"ScannerSerialNumber", "scannerSerialNumber"},
      {"ImageWorkstationMake", "workstationMake"},
      {"PhotoFinisherName", "photofinisher"},
  };
  for (const auto& text : texts) expectSameText(exif[text.exiftool], picture[text.kelp].text, text.exiftool);
  expectSameText(exif["ScannerPixelSize"], picture["scannerPixelSize"]["micrometres"].text, "pixel size");
  EXPECT_EQ(exif["CharacterSet"].number, picture["characterSet"]["code"].number) << "character set";
  EXPECT_EQ(exif["CompressionClass"].number, picture["compressionClass"]["code"].number) << "compression class";
  EXPECT_EQ(exif["Orientation"].number, picture["orientation"]["code"].number) << "orientation";
  const Json& balance = picture["sceneBalance"];
  // A numeric film code stands for exiftool having found the scene balance, and both readers must
  // agree on whether it is there. ASSERT leaves only this function, not the calling test.
  ASSERT_EQ(exif["SceneBalanceAlgorithmFilmID"].kind == Json::Kind::Number, balance.kind == Json::Kind::Object);
  if (balance.kind != Json::Kind::Object) return;
  expectSameText(exif["SceneBalanceAlgorithmRevision"], balance["revision"].text, "scene balance revision");
  EXPECT_EQ(exif["SceneBalanceAlgorithmCommand"].number, balance["command"]["code"].number);
  EXPECT_EQ(exif["SceneBalanceAlgorithmFilmID"].number, balance["film"]["code"].number);
  // The film's name where both know it; exiftool's "Unknown (9999)" is a
  // null name in info.
  if (balance["film"]["name"].kind == Json::Kind::String) {
    EXPECT_EQ(named["SceneBalanceAlgorithmFilmID"].text, balance["film"]["name"].text);
  } else {
    // The code is held as a floating-point number. Without the cast to int, std::to_string would
    // give "9999.000000" and never match "Unknown (9999)".
    EXPECT_EQ(named["SceneBalanceAlgorithmFilmID"].text,
              "Unknown (" + std::to_string(int(balance["film"]["code"].number)) + ")");
  }
  EXPECT_EQ(exif["CopyrightStatus"].number, picture["copyright"]["status"]["code"].number);
  EXPECT_EQ(exif["CopyrightFileName"].text, picture["copyright"]["fileName"].text);
}

TEST_F(KelpPictureTags, InfoReadsTheHeaderAsExiftoolDoes) {
  if (!exiftoolRuns()) GTEST_SKIP() << "exiftool cannot be run here (tools/setup-deps.sh installs it on Linux)";
  pcdwriter::ScanRecord typical = pcdwriter::typicalScanRecord();
  // Starts from the typical record, so the fields not set below keep their usual values while the
  // others take less common ones.
  pcdwriter::ScanRecord odd = typical;
  odd.specificationVersion[0] = 16;
  odd.specificationVersion[1] = 10;
  odd.scanTime = 2200000000u;  // 2039: after 2038, still read as unsigned
  // 100 seconds after the scan time, so a reader that mixed up the two times would fail.
  odd.modifyTime = 2200000100u;
  odd.medium = 77;
  // Takes the branch of expectSameFields for a film without a name: null in info, "Unknown (9999)"
  // in exiftool.
  odd.filmCode = 9999;
  odd.sceneBalanceCommand = 3;
  odd.copyrightStatus = 1;
  odd.copyrightFileName = "COPYRGHT.TXT";
  odd.scannerProduct = "SIXTEEN BYTES 16";  // fills its field, no padding
  odd.scannerPixelSize = 0x0856;
  odd.compressionClass = 2;
  const struct {
    const char* name;
    pcdwriter::ScanRecord scan;
  } cases[] = {{"typical.pcd", typical}, {"odd.pcd", odd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = writeScanned(c.name, c.scan);
    // The same file is read twice because one exiftool run gives either codes or names for a tag,
    // not both.
    Json exif = exiftool(file, "-n -PhotoCD:all");
    Json named = exiftool(file, "-PhotoCD:all");
    // exiftool() gives an empty object for any failure. Stopping here reports that once, instead
    // of as a mismatch in field after field.
    ASSERT_FALSE(exif.members.empty()) << "exiftool read nothing of " << file;
    Json entry = infoJson(file);
    ASSERT_EQ(entry["picture"].kind, Json::Kind::Object);
    expectSameFields(exif, named, entry["picture"]);
  }
}

TEST_F(KelpPictureTags, InfoTellsTheScanAndItsDateAndEveryFieldWithDetails) {
  std::string scanned = writeScanned("scanned.pcd", pcdwriter::typicalScanRecord());
  std::string plain = writeBasePicture("plain.pcd");
  RunResult result = run("info --details " + scanned + " " + plain);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "bytes, 1996-07-03 10:12:40 UTC, 768x512")) << result.out;
  EXPECT_TRUE(contains(result.out, "\n  scanned 1996-07-03 10:12:40 UTC on KODAK PCD SCANNER 2000 (serial 4711); "
                                   "Kodak Gold 200 Gen 2, colour negative; Harbour Photo Lab\n"))
      << result.out;
  for (const char* detail : {"    scanner firmware date: 19950612\n", "    character set: 95 characters ISO 646 (3)\n",
                             "    scene balance: revision 2.1, neutral and colour balance on (0), film Kodak Gold 200 Gen 2 (61)\n"})
    EXPECT_TRUE(contains(result.out, detail)) << detail << result.out;
  EXPECT_TRUE(contains(result.out, plain + ": 786432 bytes, " + std::string(knownDate) + ", 768x512, levels 1-3\n"
                                   "  dated by its file's modification time (its header records no scan time)\n"))
      << result.out;
  // A header of the signature alone: each of its texts is told as not
  // recorded, none left blank.
  const std::string plainDetails = result.out.substr(result.out.find(plain + ": "));
  // plainDetails begins at the plain picture's own line. That picture was named last on the
  // command line, so nothing told about the scanned one can satisfy these checks.
  for (const char* label : {"product type", "scanner vendor", "scanner product", "scanner firmware version",
                            "scanner firmware date", "scanner serial number", "workstation make", "photofinisher"})
    EXPECT_TRUE(contains(plainDetails, "    " + std::string(label) + ": not recorded\n")) << label << plainDetails;
  EXPECT_FALSE(contains(result.out, ": \n")) << "no field is left blank: " << result.out;

  // The orientation, as the plug-in delivers the picture.
  struct Turned {
    std::uint8_t orientation;
    const char* detail;
  } turns[] = {
      {0, "    orientation: upright (0)\n"},
      {1, "    orientation: on its side, turned upright when decoded (1)\n"},
      {2, "    orientation: upside down, delivered as stored (2)\n"},
      {3, "    orientation: on its side, turned upright when decoded (3)\n"},
  };
  for (const Turned& turn : turns) {
    // Each turn writes over the same file, so both the text and the JSON report are taken before
    // the next orientation is written.
    std::string turned = writeBasePicture("turned.pcd", Pattern::gradient, turn.orientation);
    RunResult details = run("info --details " + turned);
    EXPECT_TRUE(contains(details.out, turn.detail)) << details.out;
    EXPECT_EQ(infoJson(turned)["picture"]["orientation"]["code"].number, turn.orientation);
  }

  Json json = infoJson(scanned);
  EXPECT_EQ(json["date"].text, "1996-07-03 10:12:40 UTC");
  // The same moment as the date above, in seconds since 1970: 9680 days of 86400 seconds make
  // 836352000, and 10:12:40 adds 36760.
  EXPECT_EQ(json["time"].number, 836388760);
  EXPECT_EQ(json["dateFrom"].text, "scan");
  EXPECT_EQ(json["fileTime"].number, knownFileTime) << "the file's own time is still told";
  EXPECT_EQ(json["picture"]["medium"]["name"].text, "colour negative");
  EXPECT_EQ(infoJson(plain)["dateFrom"].text, "file");
}

// A header that is cut, unsigned or empty changes nothing but the date's
// origin: the picture converts and info tells it as before.
TEST_F(KelpPictureTags, ADamagedOrEmptyHeaderIsNoInformation) {
  pcdwriter::ScanRecord future = pcdwriter::typicalScanRecord();
  future.scanTime = 2200000000u;
  std::string futureFile = writeScanned("future.pcd", future);
  std::string plain = writeBasePicture("plain.pcd");
  // A header of 0xFF bytes but its signature: no time, unknown codes, texts
  // of bytes outside every character set.
  pcdwriter::WriteOptions garbage;
  garbage.filler = 0xFF;
  std::string garbageFile =
      writePcd("garbage.pcd", pcdwriter::writePicture(pcdwriter::makePattern(Pattern::patches, 768, 512), garbage));
  // The expected kind is Object in each case: even a header of filler bytes is reported as a
  // picture object, and only the origin of the date falls back to the file.
  const struct {
    std::string file;
    Json::Kind picture;
    const char* dateFrom;
  } cases[] = {
      {futureFile, Json::Kind::Object, "file"},
      {plain, Json::Kind::Object, "file"},
      {garbageFile, Json::Kind::Object, "file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Json json = infoJson(c.file);
    EXPECT_EQ(json["picture"].kind, c.picture);
    EXPECT_EQ(json["dateFrom"].text, c.dateFrom);
    EXPECT_EQ(json["date"].text, knownDate);
    // All cases convert to the same out.png, hence --overwrite.
    RunResult converted = run("convert " + c.file + " -o " + path("out.png") + " --overwrite --quiet");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(modificationTime(path("out.png")), knownFileTime);
  }
  // The message still gives the refused time as a date, 2200000000 seconds being 2039-09-18
  // 23:06:40 UTC. So the field was read correctly and then turned down as a date for the picture.
  RunResult future_ = run("info " + futureFile);
  EXPECT_TRUE(contains(future_.out, "dated by its file's modification time (the scan time in its header, "
                                    "2039-09-18 23:06:40 UTC, is not plausible)"))
      << future_.out;
  Json garbageJson = infoJson(garbageFile);
  // Four bytes of 0xFF read as an unsigned 32-bit number. The raw value is still reported,
  // although the date comes from the file.
  EXPECT_EQ(garbageJson["picture"]["scanTime"]["seconds"].number, 4294967295.0);
  EXPECT_EQ(garbageJson["picture"]["medium"]["name"].kind, Json::Kind::Null);
  // Four visible characters per byte, a backslash and "xFF", so the expected text is 80 characters
  // long for the 20 bytes.
  std::string escaped;
  for (int i = 0; i < 20; ++i) escaped += "\\xFF";
  EXPECT_EQ(garbageJson["picture"]["scannerVendor"].text, escaped) << "every byte escaped, the field's 20 bytes";
}

TEST_F(KelpPictureTags, EveryOutputCarriesTheScanAndIsDatedByIt) {
  pcdwriter::ScanRecord scan = pcdwriter::typicalScanRecord();
  scan.copyrightStatus = 1;
  scan.copyrightFileName = "COPYRGHT.TXT";
  scan.photofinisher = "Caf\xE9 Lab";  // a Latin-1 letter in a Latin-1 header
  // The typical record declares set 3, ISO 646, which has no accented letters. With set 4 the byte
  // 0xE9 is read as Latin-1 and must come out as the UTF-8 pair C3 A9 in the tags below.
  scan.characterSet = 4;
  std::string file = writeScanned("scanned.pcd", scan);
  const std::int64_t scanTime = 836388760;
  for (const char* format : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(format);
    std::string output = path(std::string("out.") + format);
    RunResult result = run("convert " + file + " -o " + output + " --quiet");
    ASSERT_EQ(result.status, 0) << result.err;
    // Checked before exiftool is asked for, so the dating of all three formats is tested even
    // where exiftool cannot run.
    EXPECT_EQ(modificationTime(output), scanTime) << "the output is dated by the scan";
    // A continue and not a skip: GTEST_SKIP would end the test at the first format and leave the
    // others unconverted.
    if (!exiftoolRuns()) continue;
    // -G1 puts the group before each tag name, which the keys below rely on, and -a keeps tags
    // that occur more than once. Without -n the values come in their printed form.
    Json tags = exiftool(output, "-a -G1");
    ASSERT_FALSE(tags.members.empty()) << output;
    const std::string exifIfd = "ExifIFD";  // exiftool's group for the EXIF directory in every format
    EXPECT_EQ(tags[exifIfd + ":DateTimeOriginal"].text, "1996:07:03 10:12:40");
    EXPECT_EQ(tags[exifIfd + ":CreateDate"].text, "1996:07:03 10:12:40");
    EXPECT_EQ(tags["IFD0:ModifyDate"].text, "1996:07:03 10:12:40");
    EXPECT_EQ(tags["IFD0:Make"].text, "KODAK");
    EXPECT_EQ(tags["IFD0:Model"].text, "PCD SCANNER 2000");
    EXPECT_EQ(tags["IFD0:Copyright"].text, "Copyright restrictions apply, see COPYRGHT.TXT on the disc");
    EXPECT_EQ(tags["IFD0:ImageDescription"].text, "scanned.pcd");
    EXPECT_TRUE(contains(tags["IFD0:Software"].text, "kelp")) << tags["IFD0:Software"].text;
    if (std::string(format) != "tif") {
      EXPECT_EQ(tags[exifIfd + ":UserComment"].text, "Kodak Gold 200 Gen 2, colour negative; Caf\xC3\xA9 Lab");
    }
    // PNG carries the scan a second time in text entries of its own, beside the EXIF fields
    // checked above. There Source joins the make and the model in one text.
    if (std::string(format) == "png") {
      EXPECT_EQ(tags["PNG:CreationTime"].text, "1996:07:03 10:12:40+00:00");
      EXPECT_EQ(tags["PNG:Source"].text, "KODAK PCD SCANNER 2000");
      EXPECT_EQ(tags["PNG:Comment"].text, "Kodak Gold 200 Gen 2, colour negative; Caf\xC3\xA9 Lab");
      EXPECT_EQ(tags["PNG:Copyright"].text, "Copyright restrictions apply, see COPYRGHT.TXT on the disc");
    }
  }
}

// The real third-party sample: its header holds no scan (zeros but for the
// Image Pac version), so it goes by its file's time and its outputs say
// no more than that.
TEST_F(KelpPictureTags, TheThirdPartySampleGoesByItsFileTime) {
  const std::string sample = std::string(KELP_SAMPLES_DIR) + "/hopper.pcd";
  if (!fs::exists(sample)) GTEST_SKIP() << sample << " is absent";
  Json entry = infoJson(sample);
  ASSERT_EQ(entry["picture"].kind, Json::Kind::Object);
  EXPECT_EQ(entry["dateFrom"].text, "file");
  // The sample was not written by the fixture, so its time is read from the file system instead of
  // being compared with knownFileTime.
  EXPECT_EQ(entry["time"].number, static_cast<double>(modificationTime(sample)));
  // Returning, not skipping, lets the checks already made count as a passed test.
  if (!exiftoolRuns()) return;
  Json exif = exiftool(sample, "-n -PhotoCD:all");
  ASSERT_FALSE(exif.members.empty());
  // exiftool gives zero times as "0000:00:00 00:00:00".
  EXPECT_EQ(exif["CreateDate"].text, "0000:00:00 00:00:00");
  EXPECT_EQ(entry["picture"]["scanTime"]["seconds"].number, 0);
  // Zero seconds mean that no time was recorded, so the date is null and not the first moment of
  // 1970.
  EXPECT_EQ(entry["picture"]["scanTime"]["utc"].kind, Json::Kind::Null);
  // Fields are compared one by one here because expectSameFields would fail on the zero times:
  // "0000:00:00 00:00:00" has 19 characters, which infoDateOf turns into a "bad date" text.
  expectSameText(exif["SpecificationVersion"], entry["picture"]["specificationVersion"].text, "Image Pac version");
  EXPECT_EQ(exif["ScannerVendorID"].text, entry["picture"]["scannerVendor"].text);
  EXPECT_EQ(exif["PhotoFinisherName"].text, entry["picture"]["photofinisher"].text);
}

}  // namespace
