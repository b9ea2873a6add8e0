// Damaged and hostile disc images (tools/disc_writer/crafted_discs.h): what
// of each is still read, what is named as damage, and that nothing of them
// gives more than the image holds. Their time is measured in
// bench/disc_bench.cpp.
#include "disc/disc_image.h"
#include "tools/disc_writer/crafted_discs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using discwriter::FileEntry;
using discwriter::SectorFormat;
using Bytes = std::vector<std::uint8_t>;
using discwriter::randomBytes;
using discwriter::randomPicture;

// Only the bytes are handed over, with no file name or cue sheet, so the reader has to find the
// framing from the image itself. A null result leaves the reason in `error`, which the callers
// print.
std::unique_ptr<disc::DiscImage> openBytes(const Bytes& image, std::string& error) {
  return disc::DiscImage::fromImage(std::make_unique<disc::MemorySource>(image), error);
}

// Looks for a part of any one message, so a test can fix the words it cares about without fixing
// the whole sentence or the order in which damage is listed.
bool anyDamageSays(const disc::DiscImage& image, const std::string& text) {
  for (const std::string& damage : image.damage())
    if (damage.find(text) != std::string::npos) return true;
  return false;
}

// Joins the messages one to a line for failure output. The assertions stream it, and a streamed
// value is built only when the assertion fails.
std::string allDamage(const disc::DiscImage& image) {
  std::string text;
  for (const std::string& damage : image.damage()) text += damage + "\n";
  return text;
}

TEST(DiscDamage, APictureCutByTheImagesEndIsReadAsFarAsItIsThere) {
  const std::vector<FileEntry> files = {randomPicture(1, 20000), randomPicture(2, 30000)};
  discwriter::Disc disc = discwriter::writeDisc(files);
  const discwriter::PlacedFile& last = disc.files.back();
  // Rounds up to whole 2048-byte sectors: 30,000 bytes need (30000 + 2047) / 2048 = 15 sectors,
  // the last one only partly filled.
  const std::int64_t lastSectors = (last.size + 2047) / 2048;
  // Of the 15 sectors the cases keep 1, 14 and 7, so the counts of missing sectors expected below
  // are 14, 1 and 8.
  struct Case {
    const char* what;
    std::int64_t sectorsKept;  // of the last picture
  } cases[] = {{"cut after its first sector", 1}, {"cut one sector short", lastSectors - 1}, {"cut after 7 sectors", 7}};
  for (const Case& c : cases) {
    for (SectorFormat format : {SectorFormat::cooked, SectorFormat::rawMode2Form1}) {
      SCOPED_TRACE(std::string(c.what) + (format == SectorFormat::cooked ? ", .iso" : ", raw BIN"));
      // `end` is exclusive: the image stops straight after the kept sectors of the last picture,
      // so the first picture and the directory stay whole and only the second picture is partial.
      const std::int64_t end = last.extent + c.sectorsKept;
      std::string error;
      auto image = openBytes(discwriter::wrapSectors(disc, 0, end, format), error);
      ASSERT_TRUE(image) << error;
      ASSERT_EQ(image->pictures().size(), 2u);
      const disc::DiscFile& cut = image->pictures()[1];
      EXPECT_TRUE(cut.partial());
      EXPECT_EQ(cut.missingSectors, lastSectors - c.sectorsKept);
      EXPECT_FALSE(image->pictures()[0].partial());
      Bytes bytes;
      disc::SectorReport report;
      ASSERT_TRUE(image->readFile(cut, bytes, report, error)) << error;
      EXPECT_EQ(report.heldSectors, c.sectorsKept);
      EXPECT_EQ(report.missingSectors, lastSectors - c.sectorsKept);
      EXPECT_EQ(report.badSectors, 0u);
      // The size is a whole number of sectors because no case reaches the picture's own end: even
      // 14 sectors are 28,672 bytes of the 30,000. This also keeps the comparison on the next line
      // inside the original's bytes.
      ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.sectorsKept) * 2048);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), files[1].bytes.begin()));
    }
  }
  // A picture none of whose sectors is there cannot be read at all.
  std::string error;
  // Ending the image at the picture's own extent leaves none of its sectors, while the directory
  // still lists it. Reading it must then fail with a reason, not succeed with an empty result.
  auto image = openBytes(discwriter::wrapSectors(disc, 0, last.extent, SectorFormat::cooked), error);
  ASSERT_TRUE(image) << error;
  Bytes bytes;
  disc::SectorReport report;
  EXPECT_FALSE(image->readFile(image->pictures()[1], bytes, report, error));
  EXPECT_NE(error.find("the disc image ends before this file begins"), std::string::npos) << error;
}

TEST(DiscDamage, ADamagedLastSessionFallsBackToThePreviousSessionsDirectory) {
  const std::vector<FileEntry> first = {randomPicture(1, 9000), randomPicture(2, 5000)};
  // Picture 3 belongs to the second session alone, so a list of exactly pictures 1 and 2 shows
  // that the first session's directory was the one used.
  const std::vector<FileEntry> second = {randomPicture(3, 7000)};
  struct Case {
    discwriter::SessionDamage damage;
    const char* reason;
  } cases[] = {
      {discwriter::SessionDamage::noDescriptor, "the disc's table of contents is missing (no volume descriptor)"},
      {discwriter::SessionDamage::rootOutside, "the folder / lies beyond the end of the disc image"},
      {discwriter::SessionDamage::loop, "its directory loops: PHOTO_CD/IMAGES points back to PHOTO_CD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(discwriter::sessionDamageName(c.damage));
    discwriter::Disc disc = discwriter::discWithDamagedLastSession(first, second, c.damage);
    Bytes bin = discwriter::wrapAllSessions(disc);
    // Each damaged disc is read once as flat 2048-byte sectors and once as a raw BIN. The loop
    // goes over pointers so that comparing with `&bin` tells the two forms apart below.
    for (const Bytes* stored : {&disc.sectors, &bin}) {
      std::string error;
      auto image = openBytes(*stored, error);
      ASSERT_TRUE(image) << error;
      EXPECT_EQ(image->directorySession(), 1);
      // In a flat .iso only a later session's descriptor shows where it is;
      // the BIN's sector headers show it without one.
      const bool sessionShown = stored == &bin || c.damage != discwriter::SessionDamage::noDescriptor;
      ASSERT_EQ(image->pictures().size(), 2u);
      for (std::size_t i = 0; i < 2; ++i) {
        Bytes bytes;
        disc::SectorReport report;
        ASSERT_TRUE(image->readFile(image->pictures()[i], bytes, report, error)) << error;
        EXPECT_TRUE(bytes == first[i].bytes);
      }
      // Without its descriptor the later session leaves no trace in the flat image, which then
      // reads like a sound disc of one session. Nothing may be reported, and the checks for
      // session 2 further down do not apply.
      if (!sessionShown) {
        EXPECT_TRUE(image->unreadableSessions().empty());
        EXPECT_TRUE(image->damage().empty()) << allDamage(*image);
        continue;
      }
      EXPECT_EQ(image->sessionCount(), 2);
      EXPECT_TRUE(anyDamageSays(*image, "session 2: ")) << allDamage(*image);
      EXPECT_TRUE(anyDamageSays(*image, c.reason)) << allDamage(*image);
      EXPECT_TRUE(anyDamageSays(*image, "the directory of session 1 is read")) << allDamage(*image);
      // The failed session is told twice, as text in `damage()` and as an entry with its number in
      // `unreadableSessions()`. Both must carry the same reason.
      ASSERT_EQ(image->unreadableSessions().size(), 1u);
      EXPECT_EQ(image->unreadableSessions()[0].session, 2);
      EXPECT_NE(image->unreadableSessions()[0].reason.find(c.reason), std::string::npos);
    }
  }
  // A sound disc of one or two sessions has no unreadable session to report.
  for (bool twoSessions : {false, true}) {
    // The counter-check to the cases above: a reader that reported a fallback on every disc would
    // pass those, but fails here.
    discwriter::Disc disc = discwriter::writeDisc(first);
    if (twoSessions) discwriter::appendSession(disc, second);
    std::string error;
    auto image = openBytes(disc.sectors, error);
    ASSERT_TRUE(image) << error;
    EXPECT_TRUE(image->unreadableSessions().empty());
    EXPECT_TRUE(image->damage().empty()) << allDamage(*image);
  }
}

TEST(DiscDamage, OneBadByteInRawSectorZeroLeavesTheImageReadable) {
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 9000)});
  // A raw sector opens with a 12-byte sync pattern (00, ten times FF, 00), then three address
  // bytes and the mode byte at offset 15. So offset 5 is normally FF and offset 0 normally 00, and
  // each case spoils exactly one byte. Mode values 0 and 3 fit neither of the two formats tried.
  struct Case {
    const char* what;
    std::size_t offset;  // in raw sector 0
    std::uint8_t value;
  } cases[] = {{"sync byte", 5, 0x00}, {"first sync byte", 0, 0xFF}, {"mode byte", 15, 0x00}, {"mode byte 3", 15, 0x03}};
  for (SectorFormat format : {SectorFormat::rawMode2Form1, SectorFormat::rawMode1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (format == SectorFormat::rawMode1 ? ", Mode 1" : ", Mode 2"));
      Bytes bin = discwriter::wrapSession(disc, 0, format);
      bin[c.offset] = c.value;
      std::string error;
      auto image = openBytes(bin, error);
      ASSERT_TRUE(image) << error;
      // When the mode byte is the spoiled one, sector 0 cannot tell Mode 1 from Mode 2, yet the
      // exact framing is still expected.
      EXPECT_EQ(image->framing(), format == SectorFormat::rawMode1 ? disc::Framing::rawMode1 : disc::Framing::rawMode2);
      ASSERT_EQ(image->pictures().size(), 1u);
      Bytes bytes;
      disc::SectorReport report;
      ASSERT_TRUE(image->readFile(image->pictures()[0], bytes, report, error)) << error;
      // The spoiled sector is sector 0, which holds no part of the picture, so the damage must not
      // show in the picture's report.
      EXPECT_EQ(report.badSectors, 0u);
      // The same BIN through a cue sheet.
      auto opener = [&bin](const std::string&, std::string&) -> std::unique_ptr<disc::ByteSource> {
        // Whatever name the cue gives, the opener answers with a new source over the spoiled BIN,
        // so no file is needed on disk.
        return std::make_unique<disc::MemorySource>(bin);
      };
      const std::string cue = discwriter::cueSheet({{"disc.bin", format == SectorFormat::rawMode1 ? "MODE1/2352" : "MODE2/2352"}}, false);
      EXPECT_TRUE(disc::DiscImage::fromCueSheet(cue, opener, error)) << error;
    }
  }
}

TEST(DiscDamage, NamesSharingOneExtentGiveOnePictureAndAreNamed) {
  // 20,000 names for one 786 kB extent: listed once, the image's size at most.
  discwriter::Disc disc = discwriter::sharedExtentDisc(20000, 786432);
  // Keeps the disc small enough for the test to mean something: under 2 MiB, while reading each of
  // the 20,000 names as its own picture would give 20,000 × 786,432 = 15,728,640,000 bytes.
  ASSERT_LT(disc.sectors.size(), 2u << 20);
  std::string error;
  auto image = openBytes(disc.sectors, error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->pictures().size(), 1u);
  EXPECT_EQ(image->pictures()[0].name, "IMG0001.PCD");
  EXPECT_TRUE(anyDamageSays(*image, "19999 files share their place on the disc with a file listed before and are passed over "
                                    "(PHOTO_CD/IMAGES/IMG0002.PCD, "))
      << allDamage(*image);
  // The 19,999 names passed over share one message. One message for each would let a small image
  // grow a huge damage list.
  EXPECT_EQ(image->damage().size(), 1u) << allDamage(*image);

  // Overlapping, not equal, extents: the second starts inside the first.
  discwriter::Disc overlapping = discwriter::writeDisc({randomPicture(1, 20000), randomPicture(2, 20000), randomPicture(3, 20000)});
  // Bytes 2 to 9 of a directory record hold the extent in both byte orders. The first picture
  // fills 10 sectors with its 20,000 bytes, so an extent 3 sectors further on starts inside it
  // without being equal to it.
  discwriter::putBothEndian32(overlapping, overlapping.recordOffsets.at("PHOTO_CD/IMAGES/IMG0002.PCD") + 2,
                              overlapping.files[0].extent + 3);
  image = openBytes(overlapping.sectors, error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->pictures().size(), 2u);
  EXPECT_EQ(image->pictures()[1].name, "IMG0003.PCD");
  EXPECT_TRUE(anyDamageSays(*image, "1 file shares its place on the disc with a file listed before and is passed over "
                                    "(PHOTO_CD/IMAGES/IMG0002.PCD)"))
      << allDamage(*image);
}

TEST(DiscDamage, ADiscListsAtMostAPhotoCdsNumberOfPictures) {
  discwriter::Disc disc = discwriter::manyPicturesDisc(10050);
  std::string error;
  auto image = openBytes(disc.sectors, error);
  ASSERT_TRUE(image) << error;
  // The disc names 10,050 pictures, and the list stops at the limit while the message still gives
  // the full number. The limit is written out as 9999 in the expected text, so that text has to
  // follow a change of `disc::mostPictures`.
  ASSERT_EQ(image->pictures().size(), disc::mostPictures);
  EXPECT_EQ(image->pictures().front().name, "IMG0001.PCD");
  EXPECT_TRUE(anyDamageSays(*image, "PHOTO_CD/IMAGES lists 10050 pictures, more than a Photo CD holds; the first 9999 are read"))
      << allDamage(*image);
}

TEST(DiscDamage, ARawBinWithAZeroTailMapsItsHeadersAndReadsItsPictures) {
  const std::vector<FileEntry> files = {randomPicture(1, 9000), randomPicture(2, 5000)};
  discwriter::Disc disc = discwriter::writeDisc(files);
  Bytes bin = discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1);
  const std::size_t goodSectors = bin.size() / 2352;
  for (std::size_t tail : {1u, 63u, 64u, 1000u, 20000u}) {
    SCOPED_TRACE(tail);
    Bytes padded = bin;
    // Adds whole raw sectors of zeros, which have neither a sync pattern nor a valid mode byte, so
    // the tail offers no header to map.
    padded.resize(bin.size() + tail * 2352, 0);
    std::string error;
    auto image = openBytes(padded, error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->tracks().size(), 1u);
    // The zero sectors still count towards the length of the one track: they must neither be cut
    // off nor split it in two.
    EXPECT_EQ(image->tracks()[0].sectorCount, static_cast<std::int64_t>(goodSectors + tail));
    ASSERT_EQ(image->pictures().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      Bytes bytes;
      disc::SectorReport report;
      ASSERT_TRUE(image->readFile(image->pictures()[i], bytes, report, error)) << error;
      EXPECT_TRUE(bytes == files[i].bytes);
    }
  }
  // Two sessions with the gap left out, then zeros: both sessions are found.
  discwriter::Disc two = disc;
  discwriter::appendSession(two, {randomPicture(3, 7000)});
  Bytes both = bin;
  Bytes later = discwriter::wrapSession(two, 1, SectorFormat::rawMode2Form1);
  // The later session follows straight on, so from here a sector's place in the file no longer
  // equals its address on the disc. Only the sector headers tell where the second session belongs.
  both.insert(both.end(), later.begin(), later.end());
  both.resize(both.size() + 5000 * 2352, 0);
  std::string error;
  auto image = openBytes(both, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->sessionCount(), 2);
  // Two pictures from the first session and one from the second. The directory found last has to
  // reach back across the left-out gap for the first two.
  EXPECT_EQ(image->pictures().size(), 3u);
}

class DiscFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test has a folder of its own, named after it. The path is made absolute because the
    // root-relative test below strips the root from a path in this folder.
    folder_ = fs::absolute(fs::path("disc_damage_tests.work") / test->name());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_ / "cues");
  }
  void TearDown() override {
    std::error_code ignored;
    // A failed test keeps its files for inspection, and the next run's SetUp clears them away.
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }
  // `name` in UTF-8, written by its wide name on Windows.
  std::string write(const std::string& name, const Bytes& bytes) {
    const fs::path path = folder_ / fs::u8path(name);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << path.u8string();
    return path.u8string();
  }
  fs::path folder_;
};

TEST_F(DiscFiles, CueSheetsWithAByteOrderMarkOrInUtf16) {
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 9000)});
  const std::string binName = "Urlaub \xC3\xBC \xF0\x9F\x93\xB7.bin";  // a u-umlaut and a camera beyond the BMP
  write("cues/" + binName, discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  const std::string cue = discwriter::cueSheet({{binName}}, false);
  auto utf16 = [&cue](bool bigEndian) {
    // The cue's UTF-8 as UTF-16 code units; its only non-BMP character is the camera.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Appends one 16-bit unit in the chosen byte order. The cue's ASCII letters thus gain a zero
    // byte, before the letter in big-endian and after it in little-endian.
    auto unit = [&out, bigEndian](std::uint16_t value) {
      const char high = static_cast<char>(value >> 8), low = static_cast<char>(value & 0xFF);
      out += bigEndian ? std::string{high, low} : std::string{low, high};
    };
    // Steps through the cue by whole UTF-8 characters. It relies on the text holding only ASCII,
    // two-byte characters and the camera, because any lead byte from 0xE0 up is taken to be the
    // camera.
    for (std::size_t i = 0; i < cue.size();) {
      const auto lead = static_cast<unsigned char>(cue[i]);
      if (lead < 0x80) {
        unit(lead);
        i += 1;
      } else if (lead < 0xE0) {
        // Five bits from the lead byte and six from the next: C3 BC gives (3 << 6) | 0x3C = 0xFC,
        // the u-umlaut.
        unit(static_cast<std::uint16_t>(((lead & 0x1F) << 6) | (cue[i + 1] & 0x3F)));
        i += 2;
      } else {  // the camera, U+1F4F7
        // The surrogate pair: 0x1F4F7 - 0x10000 = 0xF4F7, whose upper bits 0x3D go onto 0xD800 and
        // whose lower ten bits 0x0F7 go onto 0xDC00.
        unit(0xD83D);
        unit(0xDCF7);
        i += 4;
      }
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {{"UTF-8 with its mark", "\xEF\xBB\xBF" + cue}, {"UTF-16 little-endian", utf16(false)},
               {"UTF-16 big-endian", utf16(true)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write("cues/disc.cue", Bytes(c.text.begin(), c.text.end()));
    std::string error;
    auto image = disc::DiscImage::open(path, error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->pictures().size(), 1u);
  }
}

TEST_F(DiscFiles, ARootRelativeCueFileIsNotFollowed) {
  // On Windows "\dir\outside.bin" names the current drive's root; it must not
  // reach the file outside the cue's folder.
  const Bytes bin = discwriter::wrapSession(discwriter::writeDisc({randomPicture(1, 100)}), 0, SectorFormat::rawMode2Form1);
  const std::string outside = write("outside.bin", bin);
  std::string rootRelative = fs::path(outside).relative_path().string();
  // Turns a path such as /a/b/outside.bin into \a\b\outside.bin, with the leading backslash added
  // after the loop.
  for (char& c : rootRelative)
    if (c == '/') c = '\\';
  rootRelative = "\\" + rootRelative;
  const std::string cue = "FILE \"" + rootRelative + "\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
  std::string error;
  // This has to come before cues/outside.bin is written. As long as only the outer file exists, a
  // success here could only mean that the cue reached out of its folder.
  EXPECT_FALSE(disc::DiscImage::open(write("cues/disc.cue", Bytes(cue.begin(), cue.end())), error));
  EXPECT_NE(error.find("which is missing"), std::string::npos) << error;
  // Its last part in the cue's own folder is read, as for other absolute names.
  write("cues/outside.bin", bin);
  error.clear();
  EXPECT_TRUE(disc::DiscImage::open((folder_ / "cues/disc.cue").string(), error)) << error;
}

TEST_F(DiscFiles, ImagesOf2GiBAndMoreOpenAndTheirFarPicturesRead) {
  // A sparse image: its first sectors from the writer, a picture placed past
  // 2 GiB and 4 GiB, zeros between.
  const FileEntry far = randomPicture(2, 9000);
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 9000), far});
  // Sector 1,100,000 begins at byte 2,252,800,000, past 2^31, and sector 2,200,000 at byte
  // 4,505,600,000, past 2^32. The sector numbers fit 32 bits easily; it is the byte offsets that
  // must be reckoned in 64.
  for (std::uint64_t farSector : {std::uint64_t{1100000}, std::uint64_t{2200000}}) {
    SCOPED_TRACE(farSector);
    discwriter::putBothEndian32(disc, disc.recordOffsets.at(far.path) + 2, static_cast<std::uint32_t>(farSector));
    const std::string path = write("big.iso", disc.sectors);
    {
      // Opening for both reading and writing keeps the sectors already in the file, where writing
      // alone would empty it. The block closes the stream before the file is resized.
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(farSector * 2048));
      file.write(reinterpret_cast<const char*>(far.bytes.data()), static_cast<std::streamsize>(far.bytes.size()));
      ASSERT_TRUE(file.good());
    }
    // The picture's 9,000 bytes end inside its fifth sector. Lengthening the file to 100 sectors
    // past its start completes that sector, so the picture is not taken as cut.
    fs::resize_file(path, (farSector + 100) * 2048);
    std::string error;
    auto image = disc::DiscImage::open(path, error);
    ASSERT_TRUE(image) << error;
    ASSERT_EQ(image->pictures().size(), 2u);
    Bytes bytes;
    disc::SectorReport report;
    ASSERT_TRUE(image->readFile(image->pictures()[1], bytes, report, error)) << error;
    EXPECT_TRUE(bytes == far.bytes);
    // The image is let go before its file is removed, since Windows refuses to remove a file that
    // is still open.
    image.reset();
    fs::remove(path);
  }
}

}  // namespace
