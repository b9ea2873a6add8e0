// The reader through its C API, on pictures of the PCD writer's: the level
// each size asks for, its pixels upright against the plain reference
// decoder, the fallback below damaged data, the header's information and the
// reasons of a picture that cannot be read.
#include "loaders/reader/kelp_picture_reader_handles.h"

#include "tests/support/reference_decoder.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
// The file name that the path of an opened reader's plugin must contain on this platform; the last
// test looks for it.
constexpr const char* pluginFile = "kelp.dll";
#else
constexpr const char* pluginFile = "kelp.so";
#endif

using Bytes = std::vector<std::uint8_t>;

using kelp_reader_handles::Image;
using kelp_reader_handles::Reader;

// Opens the reader that the tests share across their cases. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so do not compile in a function that returns one. A
// failed open therefore comes back as a null Reader, and each caller has to ASSERT on it before
// using it.
Reader openReader() {
  char error[KELP_READER_TEXT_SIZE] = "";
  // The null path names no plugin, so the choice is left to the reader; the last test checks what
  // it chose.
  Reader reader(kelp_reader_open(nullptr, error));
  EXPECT_NE(reader, nullptr) << error;
  return reader;
}

// A test picture with sides in the ratio 3:2. The height is worked out in whole numbers: 1536
// gives 1024, 3072 gives 2048 and 768 gives 512.
pcdwriter::EncodedPicture encoded(std::uint32_t sourceWidth, std::uint8_t orientation) {
  pcdwriter::WriteOptions options;
  options.orientation = orientation;
  return pcdwriter::encodePicture(
      pcdwriter::makePattern(pcdwriter::Pattern::edges, sourceWidth, sourceWidth * 2 / 3), options);
}

// The level's planes converted, upright, as red, green, blue.
Bytes expectedRgb(const pcdwriter::YccPicture& stored, std::uint8_t orientation) {
  // The reference decoder works on the planes as stored, so the turn has to follow here.
  // Orientation 1 is turned by 270 and 3 by 90; 0 and 2 stay as they are. At most one of the two
  // turns runs, which is why both may pass the stored width and height.
  Bytes bitmap = reference::bitmapOf(stored.luma, stored.chroma1, stored.chroma2, stored.width, stored.height, 3);
  if ((orientation & 3) == 1) bitmap = reference::turned(bitmap, stored.width, stored.height, 3, 270);
  if ((orientation & 3) == 3) bitmap = reference::turned(bitmap, stored.width, stored.height, 3, 90);
  // The bitmap has blue first, the reader's pixels red first, so the outer two bytes of each pixel
  // change places. Without this the comparison would fail on every pixel whose red and blue
  // differ.
  for (std::size_t i = 0; i + 2 < bitmap.size(); i += 3) std::swap(bitmap[i], bitmap[i + 2]);
  return bitmap;
}

// Copies width * 3 bytes from each row and steps by the stride, so padding at the end of a row
// would not reach the comparison with the tightly packed expected pixels.
Bytes pixelsOf(const kelp_picture_image& image) {
  Bytes pixels;
  for (std::int32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels + static_cast<std::size_t>(y) * image.stride;
    pixels.insert(pixels.end(), row, row + static_cast<std::size_t>(image.width) * 3);
  }
  return pixels;
}

// Runs each wish against a freshly encoded picture. For 1536 x 1024 the levels are 192x128,
// 384x256, 768x512 and 1536x1024: a wish of 256x171 is wider than level 1, so level 2 is expected.
// With orientation 1 the levels count as upright, 128x192, 256x384 and so on, so 256x171 just fits
// level 2, while 300x200 is wider than its 256 and needs level 3. A side of 0 sets no demand.
TEST(PictureReader, LoadsTheSmallestStoredLevelThatCoversTheSizeUpright) {
  struct Case {
    std::uint32_t sourceWidth;  // 1536: levels 1 to 4; 3072: 1 to 5
    std::uint8_t orientation;
    std::int32_t width, height;  // asked, upright
    int level;                   // expected
    std::int32_t deliveredWidth, deliveredHeight;
  };
  const Case cases[] = {
      {1536, 0, 0, 0, 4, 1536, 1024},       // 0 x 0: the largest stored level
      {1536, 0, 192, 128, 1, 192, 128},     // exactly Base/16
      {1536, 0, 256, 171, 2, 384, 256},     // a 256-pixel thumbnail of a landscape picture
      {1536, 0, 256, 0, 2, 384, 256},       // one side given
      {1536, 0, 769, 512, 4, 1536, 1024},   // just beyond Base
      {1536, 0, 5000, 5000, 4, 1536, 1024}, // beyond every level: the largest
      {1536, 1, 171, 256, 2, 256, 384},     // on its side: the size asked is the upright one
      {1536, 1, 256, 171, 2, 256, 384},     // a landscape wish that the portrait level covers
      {1536, 1, 300, 200, 3, 512, 768},     // one that needs a wider level
      {1536, 3, 0, 0, 4, 1024, 1536},
      {1536, 2, 500, 300, 3, 768, 512},
      {768, 0, 0, 0, 3, 768, 512},          // a Base-only picture
      {768, 0, 1000, 0, 3, 768, 512},
  };
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  for (const Case& c : cases) {
    // Adds the case to every failure message below, since the checks themselves do not say which
    // row of the table they belong to.
    SCOPED_TRACE(std::to_string(c.sourceWidth) + " orientation " + std::to_string(c.orientation) + ", asked " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    pcdwriter::EncodedPicture picture = encoded(c.sourceWidth, c.orientation);
    char error[KELP_READER_TEXT_SIZE] = "";
    // The image is freed at the end of each round, while the reader, declared outside the loop, is
    // still open.
    Image image(kelp_reader_load(reader.get(), picture.file.data(), picture.file.size(), c.width, c.height, error));
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->level, c.level);
    // 0 means that no level had to be given up; the test of a damaged level expects the number of
    // the failed one here.
    EXPECT_EQ(image->damaged_level, 0);
    // A wrong size ends the test at once, since the checks of stride and pixels after it build on
    // the size.
    ASSERT_EQ(image->width, c.deliveredWidth);
    ASSERT_EQ(image->height, c.deliveredHeight);
    EXPECT_EQ(image->stride, image->width * 3);
    // The encoder's levels are indexed by level number, so the planes compared are those of the
    // level expected, not of the one the reader says it chose.
    EXPECT_TRUE(pixelsOf(*image) == expectedRgb(picture.levels[static_cast<std::size_t>(c.level)], c.orientation));
  }
}

// One picture of 3072 x 2048 serves all cases. A width of 1537 is one more than 4Base's 1536 and
// so needs level 5; 256x171 must still give level 2 although larger levels exist; 6144x4096 is
// beyond all stored levels and gets the largest.
TEST(PictureReader, SixteenBaseIsChosenOnlyWhenSmallerLevelsDoNotCover) {
  // Levels only: the pixels of the residual passes are checked above at 4Base.
  pcdwriter::EncodedPicture picture = encoded(3072, 0);
  struct Case {
    std::int32_t width, height;
    int level;
  };
  const Case cases[] = {{0, 0, 5}, {256, 171, 2}, {1537, 0, 5}, {6144, 4096, 5}};
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  for (const Case& c : cases) {
    char error[KELP_READER_TEXT_SIZE] = "";
    Image image(kelp_reader_load(reader.get(), picture.file.data(), picture.file.size(), c.width, c.height, error));
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->level, c.level) << c.width << "x" << c.height;
  }
}

// A size of 0 x 0 asks for the largest level, here 4. The load must still succeed: it delivers
// level 3, names 4 as the damaged one, and the pixels must be those of level 3 itself, not a
// mixture with the failed level.
TEST(PictureReader, ADamagedLevelFallsBackToTheNextLowerOne) {
  // Chrominance rows in the 4Base section: 4Base cannot be decoded, Base can.
  pcdwriter::WriteOptions options;
  options.fourBase.chromaRows = true;
  pcdwriter::EncodedPicture picture =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::gradient, 1536, 1024), options);
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  char error[KELP_READER_TEXT_SIZE] = "";
  Image image(kelp_reader_load(reader.get(), picture.file.data(), picture.file.size(), 0, 0, error));
  ASSERT_NE(image, nullptr) << error;
  EXPECT_EQ(image->level, 3);
  EXPECT_EQ(image->damaged_level, 4);
  EXPECT_TRUE(pixelsOf(*image) == expectedRgb(picture.levels[3], 0));
}

// Each case must give a null image and a text that contains the reason. The text is searched, not
// compared whole, so words around the reason are allowed; the program's option --force must not
// appear in it.
TEST(PictureReader, APictureThatCannotBeReadGivesTheReason) {
  Bytes whole = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::gradient, 768, 512));
  Bytes cut(whole.begin(), whole.begin() + 20000);  // ends inside Base/16's data
  // Long enough to reach past byte 2048, so it is refused for what it holds and not for its
  // length; both marks are missing and the reason names both.
  Bytes stranger(8192, 0x5A);
  // The signature at 2048 without the bytes the registered pattern asks for
  // before it: refused as the program refuses it, without the program's hint.
  Bytes unsignedStart = whole;
  // Only the mark at byte 0 is destroyed. The one at 2048 stays, so the expected reason names the
  // first mark alone, unlike that of the stranger.
  std::fill(unsignedStart.begin(), unsignedStart.begin() + 32, 0);
  Bytes nothing;
  struct Case {
    const char* name;
    // A reference, so the buffers have to be named variables that outlive the table.
    const Bytes& bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"cut", cut, "The picture holds a header and no picture data (cut short)"},
      {"stranger", stranger, "is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048)"},
      {"empty", nothing, "is empty"},
      {"unsigned start", unsignedStart, "is not a Photo CD picture (no 32 bytes of 0xFF at byte 0)"},
  };
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  for (const Case& c : cases) {
    char error[KELP_READER_TEXT_SIZE] = "";
    // For the empty case data() may be null, with a size of 0.
    Image image(kelp_reader_load(reader.get(), c.bytes.data(), c.bytes.size(), 0, 0, error));
    EXPECT_EQ(image, nullptr) << c.name;
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(std::string(error).find("--force"), std::string::npos) << c.name << ": " << error;
  }
  kelp_picture_probe probe;
  char error[KELP_READER_TEXT_SIZE] = "";
  EXPECT_EQ(kelp_reader_probe(reader.get(), stranger.data(), stranger.size(), &probe, error), 0);
  EXPECT_NE(std::string(error).find("not a Photo CD picture"), std::string::npos) << error;
  // The error buffer may be null: the load still has to fail with a null image, just without
  // words.
  EXPECT_EQ(kelp_reader_load(reader.get(), cut.data(), cut.size(), 0, 0, nullptr), nullptr);
}

// The stored picture is 1536 x 1024, and orientation 3 lays it on its side, so the probe must
// report the picture and each of its levels with the sides exchanged.
TEST(PictureReader, ProbeTellsLevelsOrientationAndWhatTheHeaderRecords) {
  pcdwriter::WriteOptions options;
  options.orientation = 3;
  options.scan = pcdwriter::typicalScanRecord();
  Bytes file = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::patches, 1536, 1024), options);
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  kelp_picture_probe probe;
  char error[KELP_READER_TEXT_SIZE] = "";
  ASSERT_EQ(kelp_reader_probe(reader.get(), file.data(), file.size(), &probe, error), 1) << error;
  EXPECT_EQ(probe.overview, 0);
  EXPECT_EQ(probe.orientation, 3);
  EXPECT_EQ(probe.largest_level, 4);
  EXPECT_EQ(probe.width, 1024);
  EXPECT_EQ(probe.height, 1536);
  // Each row is available, width, height, and the index is the level. Row 0 is a filler, as the
  // loop starts at 1; the sizes in rows 5 and 6 are not compared, because those levels are
  // expected to be absent.
  const kelp_reader_level expected[] = {{0, 0, 0},      {1, 128, 192},  {1, 256, 384}, {1, 512, 768},
                                        {1, 1024, 1536}, {0, 2048, 3072}, {0, 4096, 6144}};
  for (int level = 1; level < KELP_READER_LEVEL_COUNT; ++level) {
    EXPECT_EQ(probe.levels[level].available, expected[level].available) << level;
    if (expected[level].available) {
      EXPECT_EQ(probe.levels[level].width, expected[level].width) << level;
      EXPECT_EQ(probe.levels[level].height, expected[level].height) << level;
    }
  }
  EXPECT_EQ(probe.has_date, 1);
  EXPECT_EQ(probe.date, 836388760);  // 1996-07-03 10:12:40 UTC
  EXPECT_STREQ(probe.film, "Kodak Gold 200 Gen 2");
  EXPECT_STREQ(probe.scanner, "KODAK PCD SCANNER 2000");
  EXPECT_STREQ(probe.medium, "colour negative");
  EXPECT_STRNE(probe.photofinisher, "");

  // Without a scan record the header records nothing of the scan.
  Bytes plain = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::flat, 768, 512));
  // The probe still holds the first picture's film, scanner and date. The checks below therefore
  // also require that a second call overwrites them instead of leaving them in place.
  ASSERT_EQ(kelp_reader_probe(reader.get(), plain.data(), plain.size(), &probe, error), 1) << error;
  EXPECT_EQ(probe.has_date, 0);
  EXPECT_STREQ(probe.film, "");
  EXPECT_STREQ(probe.scanner, "");
  EXPECT_EQ(probe.largest_level, 3);
}

// A source of 192 x 128 yields an overview picture of half that, 96 x 64, or 64 x 96 for
// orientations 1 and 3. The largest level is 0 because an overview has none of the numbered
// levels, and a load of 0 x 0 must agree with the size the probe gave.
TEST(PictureReader, AnOverviewFileGivesItsOnePictureUpright) {
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  for (std::uint8_t orientation : {0, 1, 2, 3}) {
    pcdwriter::WriteOptions options;
    options.orientation = orientation;
    Bytes file = pcdwriter::writeOverview(pcdwriter::makePattern(pcdwriter::Pattern::patches, 192, 128), options);
    const bool turned = orientation == 1 || orientation == 3;
    kelp_picture_probe probe;
    char error[KELP_READER_TEXT_SIZE] = "";
    ASSERT_EQ(kelp_reader_probe(reader.get(), file.data(), file.size(), &probe, error), 1) << error;
    EXPECT_EQ(probe.overview, 1);
    EXPECT_EQ(probe.largest_level, 0);
    // The orientation is cast to int because a uint8_t would be printed as a character.
    EXPECT_EQ(probe.width, turned ? 64 : 96) << int(orientation);
    EXPECT_EQ(probe.height, turned ? 96 : 64) << int(orientation);
    Image image(kelp_reader_load(reader.get(), file.data(), file.size(), 0, 0, error));
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(image->width, probe.width) << int(orientation);
    EXPECT_EQ(image->height, probe.height) << int(orientation);
  }
}

// The signature PCD_IPI takes the 7 bytes from 2048, so 2055 bytes are just enough, while 2054 cut
// off its last letter. Changing its first letter alone must be enough for a refusal.
TEST(PictureReader, RecognisesThePictureByItsStartAlone) {
  Bytes file = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::flat, 768, 512));
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(kelp_reader_recognises(reader.get(), file.data(), file.size()), 1);
  EXPECT_EQ(kelp_reader_recognises(reader.get(), file.data(), 2055), 1);
  EXPECT_EQ(kelp_reader_recognises(reader.get(), file.data(), 2054), 0);
  Bytes stranger(file);
  stranger[2048] = 'X';
  EXPECT_EQ(kelp_reader_recognises(reader.get(), stranger.data(), stranger.size()), 0);
  EXPECT_EQ(kelp_reader_recognises(reader.get(), file.data(), 0), 0);
}

// A failed open returns null, so there is no reader to ask for the path; the error text has to
// name it.
TEST(PictureReader, APluginThatCannotBeLoadedIsNamed) {
  char error[KELP_READER_TEXT_SIZE] = "";
  EXPECT_EQ(kelp_reader_open("/nonexistent/kelp.so", error), nullptr);
  EXPECT_NE(std::string(error).find("/nonexistent/kelp.so"), std::string::npos) << error;
  Reader reader = openReader();
  ASSERT_NE(reader, nullptr);
  // Searched for, not compared, since the path may have a folder in front of the file name.
  EXPECT_NE(std::string(kelp_reader_plugin_path(reader.get())).find(pluginFile), std::string::npos);
}

}  // namespace
