// Damaged pictures give up as little as possible, and unreadable files cost
// no more than their names.
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/disc_writer.h"

namespace {

using namespace kelpcli;

// Deriving from the fixture instead of aliasing it gives these tests a suite name of their own in
// GoogleTest, while run, path, writePcd and the plug-in handle stay the inherited ones.
class KelpDamage : public KelpCliFixture {};

// A 16Base picture and where its residual sections lie, made once.
const pcdwriter::EncodedPicture& sixteenBase() {
  // The static local is built on the first call, and later calls return a reference to the same
  // object, so the 3072x2048 picture is encoded once per process. It is const and shared between
  // tests: whoever wants damaged bytes has to copy the file first, as cutAt and scratchedAt do.
  static const pcdwriter::EncodedPicture picture =
      pcdwriter::encodePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), {});
  return picture;
}

// The start is a byte offset and the length a count of 2048-byte blocks. Multiplying before
// halving keeps odd counts exact: 3 blocks from byte 10000 give 10000 + 6144 / 2 = 13072.
std::uint32_t middleOfSection(std::uint32_t start, std::uint32_t blocks) { return start + blocks * 2048 / 2; }

// Works on a copy. The size has to be below the file's length, because resize would otherwise
// append zeros instead of cutting.
std::vector<std::uint8_t> cutAt(std::uint32_t size) {
  std::vector<std::uint8_t> bytes = sixteenBase().file;
  bytes.resize(size);
  return bytes;
}

// Every bit of `count` bytes from `offset` inverted: a scratch across them.
std::vector<std::uint8_t> scratchedAt(std::uint32_t offset, std::uint32_t count) {
  // The length stays that of the whole file, so this damage shows only in the content. Inverting
  // changes each byte whatever its value was, which writing a constant would not. The range has to
  // end within the file, as the index is not checked.
  std::vector<std::uint8_t> bytes = sixteenBase().file;
  for (std::uint32_t i = offset; i < offset + count; ++i) bytes[i] ^= 0xFF;
  return bytes;
}

// The level of a picture of that width, as info's JSON counts it; 0 for none.
int levelOfWidth(int width) {
  int level = 0;
  for (int levelWidth = 192; levelWidth <= width; levelWidth *= 2) ++level;
  return level;
}

// convert saves a damaged picture at the largest level that decodes; info
// finds the same damage, fails with the same exit status and counts that
// level as the one the file holds.
TEST_F(KelpDamage, APictureIsSavedAtTheLargestLevelThatDecodes) {
  const pcdwriter::EncodedPicture& whole = sixteenBase();
  const std::uint32_t inFourBase = middleOfSection(whole.fourBaseSection, whole.fourBaseBlocks);
  const std::uint32_t inSixteenBase = middleOfSection(whole.sixteenBaseSection, whole.sixteenBaseBlocks);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* options;
    int width, height;      // as saved; 0: nothing decodes
    const char* damage;     // the message's start, empty for an undamaged picture
  };
  const Case cases[] = {
      {"whole", whole.file, "", 3072, 2048, ""},
      {"cut in its 16Base section", cutAt(inSixteenBase), "", 1536, 1024, "16Base data damaged"},
      {"scratched in its 16Base section", scratchedAt(inSixteenBase, 2000), "", 1536, 1024, "16Base data damaged"},
      {"cut in its 16Base section, 64Base asked", cutAt(inSixteenBase), "--level 6", 1536, 1024,
       "16Base data damaged"},
      {"cut in its 4Base section", cutAt(inFourBase), "", 768, 512, "4Base data damaged"},
      {"scratched in its 4Base section", scratchedAt(inFourBase, 2000), "", 768, 512, "4Base data damaged"},
      {"cut in its Base data", cutAt(500000), "", 384, 256, "Base data damaged"},
      {"cut in its Base/4 data", cutAt(100000), "", 192, 128, "Base/4 data damaged"},
      {"cut in its Base/16 data", cutAt(40000), "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string picture = writePcd("IMG0004.PCD", c.bytes);
    std::string output = path("IMG0004.png");
    fs::remove(output);
    RunResult result = run("convert " + picture + " " + c.options + " -o " + output);
    RunResult info = run("info --json " + picture);
    EXPECT_EQ(info.status, result.status) << info.err;
    Json parsed;
    ASSERT_TRUE(JsonReader(info.out).read(parsed)) << info.out;
    ASSERT_EQ(parsed.items.size(), 1u) << info.out;
    const bool whole = *c.damage == '\0' && c.width != 0;
    EXPECT_EQ(parsed.items[0]["status"].text, whole ? "ok" : "damaged") << info.out;
    EXPECT_EQ(parsed.items[0]["heldLevel"].number, levelOfWidth(c.width)) << info.out;
    if (contains(c.damage, "4Base") || contains(c.damage, "16Base")) {
      EXPECT_TRUE(contains(info.err, "IMG0004.PCD: " + std::string(c.damage) + "\n")) << info.err;
      EXPECT_EQ(parsed.items[0]["width"].number, c.width) << info.out;
    }
    if (c.width == 0) {
      // Said as info says it.
      EXPECT_EQ(result.status, 1);
      EXPECT_TRUE(contains(result.err, "IMG0004.PCD: holds a header and no picture data (cut short)\n")) << result.err;
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    if (*c.damage == '\0') {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_FALSE(contains(result.err, "damaged")) << result.err;
    } else {
      EXPECT_EQ(result.status, 1) << "a picture saved smaller is not a success";
      EXPECT_TRUE(contains(result.err, "IMG0004.PCD: " + std::string(c.damage) + ", saved at " + size))
          << result.err;
    }
    // What was written is the plug-in's own picture at that level.
    Delivered delivered = deliver(plugin, picture, false, c.width, c.height, false);
    ASSERT_EQ(delivered.width, c.width);
    ReadImage image = readImage(output, 3);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(compare(image, delivered).differing, 0u);
  }
}

// The same damage on a loose file and on a disc image that ends as early in
// the picture: the same status word and the same exit status from info.
TEST_F(KelpDamage, InfoFailsTheSameDamageTheSameWayOnALooseFileAndOnADisc) {
  const pcdwriter::EncodedPicture& whole = sixteenBase();
  struct Case {
    const char* name;
    std::uint32_t pictureBytes;  // of the picture there
    int status;
  } cases[] = {
      {"whole", static_cast<std::uint32_t>(whole.file.size()), 0},
      {"ending in its 16Base section", middleOfSection(whole.sixteenBaseSection, whole.sixteenBaseBlocks), 1},
      {"ending in its 4Base section", middleOfSection(whole.fourBaseSection, whole.fourBaseBlocks), 1},
      {"ending in its Base data", 500000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string loose = writePcd("loose/IMG0001.PCD", cutAt(c.pictureBytes));
    discwriter::Disc disc = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", whole.file, knownFileTime}});
    ASSERT_EQ(disc.files.size(), 1u);
    disc.sectors.resize(std::size_t{disc.files[0].extent} * discwriter::sectorBytes + c.pictureBytes);
    const std::string image = path("cut.iso");
    ASSERT_TRUE(discwriter::writeFile(image, disc.sectors));
    for (const std::string& input : {loose, image}) {
      RunResult info = run("info --json " + input);
      EXPECT_EQ(info.status, c.status) << input << ": " << info.err;
      Json parsed;
      ASSERT_TRUE(JsonReader(info.out).read(parsed)) << info.out;
      ASSERT_EQ(parsed.items.size(), 1u) << info.out;
      EXPECT_EQ(parsed.items[0]["status"].text, c.status == 0 ? "ok" : "damaged") << info.out;
    }
  }
}

// The thumbnailer falls back as convert does: the level it chose fails as
// damaged, the next lower one that decodes makes the thumbnail.
TEST_F(KelpDamage, AThumbnailIsMadeFromTheLargestLevelThatDecodes) {
  const pcdwriter::EncodedPicture& whole = sixteenBase();
  const std::uint32_t inFourBase = middleOfSection(whole.fourBaseSection, whole.fourBaseBlocks);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int size;           // --size
    int width, height;  // as written
    const char* damage; // what stderr says, empty for none
  } cases[] = {
      {"whole", whole.file, 1000, 1000, 666, ""},
      {"scratched in its 4Base section", scratchedAt(inFourBase, 2000), 1000, 768, 512,
       "4Base data damaged, the thumbnail made from Base"},
      {"cut in its 4Base section", cutAt(inFourBase), 1000, 768, 512,
       "4Base data damaged, the thumbnail made from Base"},
      {"cut in its Base data", cutAt(500000), 700, 384, 256, "Base data damaged, the thumbnail made from Base/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string picture = writePcd("IMG0004.PCD", c.bytes);
    std::string output = path("thumbnail.png");
    fs::remove(output);
    RunResult result = run("thumbnail " + picture + " " + output + " --size " + std::to_string(c.size));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, *c.damage == '\0' ? "" : "kelp: " + picture + ": " + c.damage + "\n");
    ReadImage image = readImage(output, 3);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
  }
}

// The contact sheet falls back as convert does: a picture whose level
// nearest the tile is damaged is drawn from the next lower one.
TEST_F(KelpDamage, TheContactSheetDrawsAPictureFromTheLargestLevelThatDecodes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* damage;  // what stderr says, empty for none
  } cases[] = {
      {"whole", sixteenBase().file, ""},
      {"cut in its Base/4 data", cutAt(100000), "Base/4 data damaged, drawn from Base/16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string picture = writePcd("disc/IMG0004.PCD", c.bytes);
    fs::remove(path("sheet.png"));
    RunResult result = run("sheet " + picture + " --tile 384x256 -q -o " + path("sheet.png"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, *c.damage == '\0' ? "" : "kelp: " + picture + ": " + c.damage + "\n");
    ReadImage sheet = readImage(path("sheet.png"), 3);
    EXPECT_EQ(sheet.width, 400) << "one cell: tile 384 + margins";
  }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// Without the memory to decode its largest level, info cannot tell whether a
// picture is whole, and says so instead of listing levels as sound (an
// address-space limit, which AddressSanitizer's shadow memory would not fit
// in, leaves room for the program but not for a 16Base decode).
TEST_F(KelpDamage, InfoSaysWhenItHasNoMemoryToCheckALevel) {
  const std::string picture = writePcd("IMG0001.PCD", sixteenBase().file);
  RunResult text = runAfter("ulimit -v 40000; ", "info " + picture);
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.err, "kelp: " + picture + ": no memory to decode 16Base, so whether it decodes is not known\n");
  RunResult json = runAfter("ulimit -v 40000; ", "info --json " + picture);
  Json parsed;
  ASSERT_TRUE(JsonReader(json.out).read(parsed)) << json.out;
  ASSERT_EQ(parsed.items.size(), 1u) << json.out;
  EXPECT_EQ(parsed.items[0]["status"].text, "out of memory") << json.out;
}
#endif

TEST_F(KelpDamage, TheContactSheetHasCellsOnlyForThePicturesItDraws) {
  writeBasePicture("disc/IMG0001.PCD");
  // Makes 39 unreadable files, IMG1002 to IMG1040. An ofstream creates no folder, so the real
  // picture has to be written first for disc to exist.
  for (int i = 2; i <= 40; ++i) {
    std::ofstream junk(path("disc/IMG" + std::to_string(1000 + i) + ".PCD"), std::ios::binary);
    junk << "not a picture";
  }
  RunResult result = run("sheet " + path("disc") + " -q -o " + path("sheet.png"));
  EXPECT_EQ(result.status, 1) << "the unreadable files are failures";
  EXPECT_TRUE(contains(result.err, "IMG1002.PCD")) << result.err;
  ReadImage sheet = readImage(path("sheet.png"), 3);
  // 192 + 2 * 8 = 208 across and 128 + 20 + 12 + 2 * 8 = 176 down: the size of a single cell,
  // although the folder holds 40 files.
  EXPECT_EQ(sheet.width, 208) << "one cell: tile 192 + margins";
  EXPECT_EQ(sheet.height, 176) << "tile 128 + name 20 + date 12 + margins";

  // With the one readable picture gone only failures remain, and then no sheet may be written, not
  // even an empty one.
  fs::remove(path("disc/IMG0001.PCD"));
  result = run("sheet " + path("disc") + " -q -o " + path("none.png"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "no pictures for the contact sheet")) << result.err;
  EXPECT_FALSE(fs::exists(path("none.png")));
}

}  // namespace

namespace {

TEST_F(KelpDamage, APictureWithoutTheUsualStartIsRefusedUnlessForced) {
  pcdwriter::WriteOptions options;
  std::vector<std::uint8_t> bytes = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::patches, 768, 512), options);
  std::fill(bytes.begin(), bytes.begin() + 32, 0);  // PCD_IPI still at byte 2048
  std::string picture = writePcd("copied.pcd", bytes);
  std::string stranger = writePcd("stranger.pcd", std::vector<std::uint8_t>(8000, 'x'));

  RunResult refused = run("convert " + picture + " " + stranger + " -o " + path("out"));
  EXPECT_EQ(refused.status, 1);
  // Only the mark that is missing is named, and the offer of --force follows it.
  EXPECT_TRUE(contains(refused.err, "copied.pcd: is not a Photo CD picture (no 32 bytes of 0xFF at byte 0); "
                                    "--force hands it to the plug-in anyway"))
      << refused.err;
  EXPECT_FALSE(contains(refused.err, "stranger.pcd: is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, "
                                     "no PCD_IPI at byte 2048); --force"))
      << "--force is offered only where the plug-in's own signature stands";
  EXPECT_FALSE(fs::exists(path("out/copied.png")));

  // Uses the same output folder as the refused run, which left no copied.png there that could be
  // skipped as already present.
  RunResult forced = run("convert " + picture + " " + stranger + " -o " + path("out") + " --force");
  EXPECT_EQ(forced.status, 1) << "the stranger still fails, in the plug-in";
  EXPECT_TRUE(contains(forced.err, "stranger.pcd: " + std::string(badPictureMessage))) << forced.err;
  Delivered delivered = deliver(plugin, picture, false, 768, 512, false);
  ASSERT_EQ(delivered.width, 768);
  ReadImage image = readImage(path("out/copied.png"), 3);
  ASSERT_EQ(image.width, 768);
  EXPECT_EQ(compare(image, delivered).differing, 0u);

  RunResult info = run("info " + picture + " --force");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "768x512")) << info.out;

  RunResult album = run("album " + picture + " -o " + path("album") + " --force");
  EXPECT_EQ(album.status, 0) << album.err;
  // A loose picture stands in the album under the name of its folder.
  const std::string disc = fs::path(folder).filename().string();
  // JPEG is lossy, so the width is checked here and not the exact pixels.
  EXPECT_EQ(readImage(path("album/" + disc + "/copied.jpg"), 3).width, 768) << album.out;
}

}  // namespace

namespace {

// Bits 2 and 3 of the attribute byte: the largest resolution written.
constexpr std::uint8_t recordsSixteenBase = 2 << 2;

TEST_F(KelpDamage, AFileCutBeforeItsRecordedLevelsIsNamedAsCutShort) {
  pcdwriter::WriteOptions options;
  options.orientation = recordsSixteenBase;
  pcdwriter::EncodedPicture whole = pcdwriter::encodePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), options);
  std::vector<std::uint8_t> bytes = whole.file;
  bytes.resize(whole.sixteenBaseSection);  // the 4Base section whole, nothing of 16Base
  std::string cut = writePcd("cut.pcd", bytes);
  std::string header = writePcd("header.pcd", std::vector<std::uint8_t>(whole.file.begin(), whole.file.begin() + 20000));
  std::string intact = writePcd("whole.pcd", whole.file);

  RunResult info = run("info " + cut + " " + header + " " + intact);
  EXPECT_EQ(info.status, 1) << "a cut file is not a success: " << info.err;
  EXPECT_TRUE(contains(info.err, "cut.pcd: cut short: its header records 16Base, the file holds 4Base\n")) << info.err;
  EXPECT_TRUE(contains(info.err, "header.pcd: a header and no picture data (cut short)\n")) << info.err;
  EXPECT_FALSE(contains(info.err, "whole.pcd")) << info.err;
  EXPECT_TRUE(contains(info.out, "cut.pcd: " + std::to_string(bytes.size()) + " bytes, " + knownDate +
                                     ", 1536x1024, levels 1-4, cut short: its header records 16Base, the file holds 4Base\n"))
      << info.out;
  EXPECT_TRUE(contains(info.out, "header.pcd: 20000 bytes, " + std::string(knownDate) +
                                     ", a header and no picture data (cut short)\n"))
      << info.out;
  EXPECT_FALSE(contains(info.out, "whole.pcd: " + std::to_string(whole.file.size()) + " bytes, " + knownDate +
                                      ", 3072x2048, levels 1-6 (6144x4096 interpolated), cut"))
      << info.out;

  RunResult json = run("info --json " + cut);
  Json parsed;
  ASSERT_TRUE(JsonReader(json.out).read(parsed)) << json.out;
  ASSERT_EQ(parsed.items.size(), 1u);
  EXPECT_EQ(parsed.items[0]["recordedLevel"].number, 5);
  EXPECT_EQ(parsed.items[0]["heldLevel"].number, 4);
  EXPECT_TRUE(parsed.items[0]["cutShort"].boolean);

  RunResult converted = run("convert " + cut + " -o " + path("cut.png"));
  EXPECT_EQ(converted.status, 1) << "a cut file is not a success";
  EXPECT_TRUE(contains(converted.err, "cut.pcd: cut short: its header records 16Base, the file holds 4Base, "
                                      "saved at 1536x1024"))
      << converted.err;
  EXPECT_EQ(readImage(path("cut.png"), 3).width, 1536);
  RunResult small = run("convert " + cut + " --level 2 -o " + path("small.png"));
  EXPECT_EQ(small.status, 0) << "a level the file holds whole: " << small.err;
}

}  // namespace
