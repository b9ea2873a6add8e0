// Disc images read back to the files they were made from, byte for byte:
// every kind of image the writer makes, sessions, large directories and
// files, damaged images and bad sectors. The genisoimage cross-check reads a
// folder through Debian's genisoimage and the writer's image through its
// isoinfo.
#include "disc/disc_image.h"
#include "tools/disc_writer/crafted_discs.h"
#include "tools/disc_writer/disc_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using discwriter::FileEntry;
using discwriter::SectorFormat;
using Bytes = std::vector<std::uint8_t>;
using discwriter::randomBytes;
using discwriter::randomPicture;

// Used only by the genisoimage test, which is not built on Windows, hence `maybe_unused`. A file
// that cannot be opened gives no bytes, so a comparison with a real picture fails.
[[maybe_unused]] Bytes readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DiscImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder carries both suite and test name. Its parent, disc_tests.work, is shared by the
    // tests of this fixture, and one of them puts a file there on purpose.
    folder_ = fs::path("disc_tests.work") / (std::string(test->test_suite_name()) + "." + test->name());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    // After a failure the images stay on disk to be looked at. The next run of the same test
    // removes them in SetUp.
    if (!HasFailure()) fs::remove_all(folder_, ignored);
  }
  // Writes into the test's folder and returns the full path, so that a call can be passed straight
  // to `DiscImage::open`.
  std::string write(const std::string& name, const Bytes& bytes) {
    std::string path = (folder_ / name).string();
    EXPECT_TRUE(discwriter::writeFile(path, bytes)) << path;
    return path;
  }
  std::string writeText(const std::string& name, const std::string& text) {
    return write(name, Bytes(text.begin(), text.end()));
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

// Opens the image and checks that every file of `expected` is listed and
// reads back byte for byte, with its date and no bad sector.
void expectFilesReadBack(const std::string& image, const std::vector<FileEntry>& expected, int sessions) {
  std::string error;
  std::unique_ptr<disc::DiscImage> opened = disc::DiscImage::open(image, error);
  // A failed ASSERT leaves only this helper, not the test that called it, so the caller's next
  // kind of image is still tried.
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(opened->sessionCount(), sessions);
  // The directory used must be the newest session's, as that is the one that lists the files of
  // all sessions.
  EXPECT_EQ(opened->directorySession(), sessions);
  EXPECT_EQ(opened->volumeLabel(), "PHOTO_CD");
  std::size_t pictures = 0;
  for (const FileEntry& file : expected) {
    // The overview is held apart from the picture list, so it is looked up in its own place and
    // left out of the count compared at the end.
    const disc::DiscFile* found = nullptr;
    if (file.path == "PHOTO_CD/OVERVIEW.PCD") {
      ASSERT_TRUE(opened->overview());
      found = &*opened->overview();
    } else {
      ++pictures;
      for (const disc::DiscFile& listed : opened->pictures())
        if (listed.path == file.path) found = &listed;
    }
    ASSERT_NE(found, nullptr) << file.path;
    Bytes bytes;
    disc::SectorReport report;
    ASSERT_TRUE(opened->readFile(*found, bytes, report, error)) << file.path << ": " << error;
    EXPECT_TRUE(bytes == file.bytes) << file.path;
    EXPECT_EQ(found->date, file.date) << file.path;
    EXPECT_EQ(report.badSectors, 0u) << file.path;
  }
  // The loop above proves that no expected file is missing. This count proves the other half, that
  // nothing unexpected, such as INFO.PCD, is listed as a picture.
  EXPECT_EQ(opened->pictures().size(), pictures);
}

TEST_F(DiscImageTest, EveryKindOfImageReadsBackToItsFiles) {
  // The sizes cover the sector edges: 20,000 bytes end inside a sector, 4,096 fill exactly two,
  // and a single byte leaves nearly a whole sector of padding that must not be returned.
  const std::vector<FileEntry> first = {randomPicture(1, 20000), randomPicture(2, 4096), randomPicture(3, 1),
                                        {"PHOTO_CD/OVERVIEW.PCD", randomBytes(9000, 99), 999999999},
                                        {"PHOTO_CD/INFO.PCD", randomBytes(2048, 98), 999999999}};
  const std::vector<FileEntry> second = {randomPicture(4, 30001), randomPicture(5, 7000)};
  discwriter::Disc one = discwriter::writeDisc(first);
  // A copy taken before the second session is appended, so `one` stays a disc of one session for
  // the cases that need it.
  discwriter::Disc two = one;
  discwriter::appendSession(two, second);
  std::vector<FileEntry> both = first;
  // Depends on INFO.PCD being the last entry of `first`. An entry added after it would be dropped
  // in its place.
  both.pop_back();  // INFO.PCD is no picture
  // Taken after INFO.PCD is dropped and before the second session's files are added. It still
  // holds the overview, which the check looks up separately.
  std::vector<FileEntry> firstPictures = both;
  both.insert(both.end(), second.begin(), second.end());

  using discwriter::CueFile;
  struct Case {
    const char* what;
    // Run only when its case comes up. Several cases write the same names, such as disc.bin, so
    // making all images in advance would overwrite one with another.
    std::function<std::string()> make;  // writes the image, returns what to open
    bool twoSessions;
  };
  std::vector<Case> cases = {
      {".iso", [&] { return write("disc.iso", one.sectors); }, false},
      {"raw Mode 2 BIN alone", [&] { return write("disc.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1)); }, false},
      {"raw Mode 2 BIN/CUE",
       [&] {
         write("disc.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
         return writeText("disc.cue", discwriter::cueSheet({{"disc.bin"}}, false));
       },
       false},
      {"raw Mode 1",
       [&] {
         write("disc.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode1));
         return writeText("disc.cue", discwriter::cueSheet({{"disc.bin", "MODE1/2352"}}, false));
       },
       false},
      {"2336-byte sectors",
       [&] {
         write("disc.img", discwriter::wrapSession(one, 0, SectorFormat::mode2Form1));
         return writeText("disc.cue", discwriter::cueSheet({{"disc.img", "MODE2/2336"}}, false));
       },
       false},
      {"2336-byte sectors alone", [&] { return write("disc.img", discwriter::wrapSession(one, 0, SectorFormat::mode2Form1)); }, false},
      {"cue whose BIN has another name",
       [&] {
         write("Holiday 1996 (Track 1).bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
         return writeText("holiday.cue", discwriter::cueSheet({{"Holiday 1996 (Track 1).bin"}}, false));
       },
       false},
      {"cue naming its BIN by a foreign absolute path",
       [&] {
         // The BIN lies beside the cue while the cue names a path from another machine. Only the
         // last part, disc.bin, can lead to it, and the backslashes must count as separators on
         // every platform.
         write("disc.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
         return writeText("disc.cue", discwriter::cueSheet({{"C:\\Dumps\\disc.bin"}}, false));
       },
       false},
      {"two sessions as one flat .iso", [&] { return write("disc.iso", two.sectors); }, true},
      {"two sessions as a two-BIN cue",
       [&] {
         write("disc (Track 1).bin", discwriter::wrapSession(two, 0, SectorFormat::rawMode2Form1));
         write("disc (Track 2).bin", discwriter::wrapSession(two, 1, SectorFormat::rawMode2Form1));
         return writeText("disc.cue", discwriter::cueSheet({{"disc (Track 1).bin"}, {"disc (Track 2).bin"}}, true));
       },
       true},
      {"two sessions in one raw BIN, gaps left out",
       [&] {
         // The two sessions are joined without the sectors between them, so the second one's place
         // in the file is earlier than its address. The next case stores the gap, and there the
         // two agree.
         Bytes bin = discwriter::wrapSession(two, 0, SectorFormat::rawMode2Form1);
         Bytes later = discwriter::wrapSession(two, 1, SectorFormat::rawMode2Form1);
         bin.insert(bin.end(), later.begin(), later.end());
         return write("disc.bin", bin);
       },
       true},
      {"two sessions in one raw BIN with the gap stored",
       [&] { return write("disc.bin", discwriter::wrapSectors(two, 0, two.end(), SectorFormat::rawMode2Form1)); },
       true},
      {"two sessions as a 2048-byte two-file cue",
       [&] {
         write("one.iso", discwriter::wrapSession(two, 0, SectorFormat::cooked));
         write("two.iso", discwriter::wrapSession(two, 1, SectorFormat::cooked));
         return writeText("disc.cue", discwriter::cueSheet({{"one.iso", "MODE1/2048"}, {"two.iso", "MODE1/2048"}}, true));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = c.make();
    expectFilesReadBack(image, c.twoSessions ? both : firstPictures, c.twoSessions ? 2 : 1);
    // Empties the folder so that no case can open a BIN left over from the one before, which would
    // hide a file that its own `make` failed to write.
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
  }
}

TEST_F(DiscImageTest, LaterSessionsKeepTheFirstSessionsAddresses) {
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 10000), randomPicture(2, 10000)});
  // Noted before the later sessions are appended, so that it can be compared with what the reader
  // gives from the last session's directory.
  const std::uint32_t firstAddress = disc.files.front().extent;
  discwriter::appendSession(disc, {randomPicture(3, 10000)});
  discwriter::appendSession(disc, {randomPicture(4, 10000)});
  std::string error;
  auto image = disc::DiscImage::open(write("disc.iso", disc.sectors), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->sessionCount(), 3);
  ASSERT_EQ(image->pictures().size(), 4u);
  // The third session's directory lists the first picture as well, and must still point to its old
  // place in session one. Extents count from the start of the disc, not from the start of the
  // session that lists them.
  EXPECT_EQ(image->pictures()[0].extent, firstAddress);
  EXPECT_LT(image->pictures()[0].extent, image->sessionStarts()[1]);
  // `sessionStarts()` counts from 0, so entry 2 is the third session, the one that brought picture
  // 4.
  EXPECT_GT(image->pictures()[3].extent, image->sessionStarts()[2]);
  EXPECT_EQ(image->sessionStarts()[1], disc.sessions[1].start);
  // A single session says that no later one was found where it would be.
  auto single = disc::DiscImage::open(write("one.iso", discwriter::writeDisc({randomPicture(1, 100)}).sectors), error);
  ASSERT_TRUE(single) << error;
  // A lone session is ordinary, so it is told as a note. Listing it under damage would make every
  // sound disc of one session look faulty.
  ASSERT_EQ(single->notes().size(), 1u);
  EXPECT_TRUE(single->damage().empty());
  EXPECT_NE(single->notes()[0].find("only one session found"), std::string::npos) << single->notes()[0];
}

TEST_F(DiscImageTest, AHundredPicturesOverSeveralDirectorySectorsAndALargePicture) {
  std::vector<FileEntry> files;
  // Sizes run from 3,017 to 4,700 bytes, each different, so a picture read with its neighbour's
  // size or place cannot pass.
  for (int number = 1; number <= 100; ++number) files.push_back(randomPicture(number, 3000 + number * 17));
  files.push_back({"PHOTO_CD/IMAGES/IMG0101.PCD", randomBytes(6000000, 101), 1000000000});  // 2930 sectors
  discwriter::Disc disc = discwriter::writeDisc(files, {"PHOTO_CD", true});
  // Checks the test's own premise. Directory records do not cross a sector's end, so a directory
  // of several sectors has filler at the end of each that the reader must skip to reach the next
  // records.
  ASSERT_GT(disc.recordOffsets["PHOTO_CD/IMAGES/IMG0101.PCD"] - disc.recordOffsets["PHOTO_CD/IMAGES/IMG0001.PCD"],
            2u * 2048) << "the directory must span at least three sectors";
  write("disc.bin", discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  expectFilesReadBack(writeText("disc.cue", discwriter::cueSheet({{"disc.bin"}}, false)), files, 1);
}

TEST_F(DiscImageTest, NamesInAnyLetterCaseWithTheirVersionsStripped) {
  discwriter::Disc disc = discwriter::writeDisc({{"photo_cd/images/img0001.pcd", randomBytes(3000, 1), 1000000000},
                                                 {"photo_cd/images/readme.txt", randomBytes(30, 2), 1000000000}});
  std::string error;
  auto image = disc::DiscImage::open(write("disc.iso", disc.sectors), error);
  ASSERT_TRUE(image) << error;
  // The lower-case folders and extension must be recognised, while readme.txt in the same folder
  // is no picture and stays out of the list.
  ASSERT_EQ(image->pictures().size(), 1u);
  // The name keeps the letter case it has on the disc and has lost its version suffix (;1).
  EXPECT_EQ(image->pictures()[0].name, "img0001.pcd");
}

// What a damaged image says, with `what` naming the damage.
struct Damage {
  // Also picks the picture that is expected to fail: the test compares it with "cut before the
  // last picture", so a change to that wording has to be made in both places.
  const char* what;
  std::function<void(discwriter::Disc&)> damage;
  const char* openError;     // the image cannot be read at all; empty when it can
  const char* pictureError;  // IMG0002's reason; the others read
};

// Writes a number as ISO 9660 stores it, low byte first and then again high byte first, eight
// bytes in all. 900,000 is 0x000DBBA0 and becomes A0 BB 0D 00 00 0D BB A0. Both halves are changed
// together, so the damage lies in the value and not in a disagreement between them.
void put32Both(Bytes& sectors, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    sectors[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    sectors[at + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

TEST_F(DiscImageTest, DamagedImagesNameTheirDamageAndKeepTheGoodPictures) {
  const std::string second = "PHOTO_CD/IMAGES/IMG0002.PCD";
  // The offsets follow ISO 9660: a directory record has its own length at byte 0, its extent at 2
  // and its size in bytes at 10, and the root's record sits at byte 156 of the volume descriptor.
  // The size of 3,000,000,000 is beyond a signed 32-bit number and must still be printed as it
  // stands.
  std::vector<Damage> cases = {
      {"no volume descriptor", [](discwriter::Disc& d) { std::memset(&d.sectors[d.descriptorOffset], 0, 2048); },
       "the disc's table of contents is missing (no volume descriptor)", ""},
      {"root directory outside the image",
       [](discwriter::Disc& d) { put32Both(d.sectors, d.descriptorOffset + 156 + 2, 5000000); },
       "the folder / lies beyond the end of the disc image", ""},
      {"IMAGES pointing back at PHOTO_CD",
       [](discwriter::Disc& d) {
         // Takes the extent from PHOTO_CD's own record and gives it to IMAGES, so that opening the
         // child folder leads back to its parent. A reader that did not notice would go round
         // without end.
         std::uint32_t photoCd = 0;
         std::memcpy(&photoCd, &d.sectors[d.recordOffsets["PHOTO_CD"] + 2], 4);
         put32Both(d.sectors, d.recordOffsets["PHOTO_CD/IMAGES"] + 2, photoCd);
       },
       "its directory loops: PHOTO_CD/IMAGES points back to PHOTO_CD", ""},
      {"a directory of a billion bytes",
       [](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets["PHOTO_CD/IMAGES"] + 10, 1000000000); },
       "the folder PHOTO_CD/IMAGES is 1000000000 bytes long", ""},
      {"a directory record shorter than its fields",
       [&](discwriter::Disc& d) { d.sectors[d.recordOffsets[second]] = 20; },
       "the folder PHOTO_CD/IMAGES is damaged: a directory record of 20 bytes", ""},
      {"extent beyond the end", [&](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets[second] + 2, 900000); },
       "", "the disc image ends before this file begins"},
      {"size in the billions",
       [&](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets[second] + 10, 3000000000u); }, "",
       "its directory record gives 3000000000 bytes, more than any Photo CD picture (at most 16 MiB)"},
      {"cut before the last picture", [](discwriter::Disc& d) { d.sectors.resize(d.sectors.size() - 2048 * 10); }, "",
       "the disc image ends before this file begins"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a new disc, since the damage is written into its bytes. Each picture
    // fills 10 sectors, exactly the number the cut takes away, so nothing of the third picture is
    // left.
    discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 20000), randomPicture(2, 20000), randomPicture(3, 20000)});
    // A cut loses the last picture.
    const std::string victim = std::string(c.what) == "cut before the last picture" ? "PHOTO_CD/IMAGES/IMG0003.PCD" : second;
    c.damage(disc);
    for (SectorFormat format : {SectorFormat::cooked, SectorFormat::rawMode2Form1}) {
      // The disc is wrapped after it was damaged, so the flat and the raw image carry the same
      // damage and must give the same message.
      Bytes stored = format == SectorFormat::cooked
                         ? disc.sectors
                         : discwriter::wrapSectors(disc, 0, static_cast<std::int64_t>(disc.sectors.size() / 2048), format);
      std::string error;
      auto image = disc::DiscImage::fromImage(std::make_unique<disc::MemorySource>(stored), error);
      if (*c.openError) {
        EXPECT_FALSE(image);
        EXPECT_NE(error.find(c.openError), std::string::npos) << error;
        continue;
      }
      ASSERT_TRUE(image) << error;
      // The damaged picture stays in the list. Its trouble shows only when it is read, so a user
      // can still see that it was on the disc.
      ASSERT_EQ(image->pictures().size(), 3u);
      for (const disc::DiscFile& file : image->pictures()) {
        Bytes bytes;
        disc::SectorReport report;
        // The result is kept and not asserted at once, because the right answer depends on the
        // file: the damaged one must fail with its reason and the other two must read.
        bool read = image->readFile(file, bytes, report, error);
        if (file.path == victim) {
          EXPECT_FALSE(read);
          EXPECT_NE(error.find(c.pictureError), std::string::npos) << error;
        } else {
          EXPECT_TRUE(read) << file.path << ": " << error;
        }
      }
    }
  }
}

TEST_F(DiscImageTest, CueSheetsThatCannotBeFollowed) {
  const Bytes bin = discwriter::wrapSession(discwriter::writeDisc({randomPicture(1, 100)}), 0, SectorFormat::rawMode2Form1);
  write("disc.bin", bin);
  // A cue's FILE never reaches above the cue's folder.
  ASSERT_TRUE(discwriter::writeFile((folder_.parent_path() / "outside.bin").string(), bin));
  // outside.bin does exist one folder up, so "missing" in the second case shows a refusal to go
  // there. INDEX 59:00:00 is 59 × 60 × 75 = 265,500 sectors in, far past this small BIN. Reading
  // it as 2048-byte sectors looks for the descriptor at byte 32,768, while in the raw file its
  // data begins at 16 × 2352 + 24 = 37,656.
  struct Case {
    const char* cue;
    const char* error;
  } cases[] = {
      {"FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "the cue names 'gone.bin', which is missing"},
      {"FILE \"../outside.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "the cue names '../outside.bin', which is missing"},
      {"FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 59:00:00\n", "track 1 lies beyond the end of 'disc.bin'"},
      {"FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", "no volume descriptor"},
      {"FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", "the cue sheet has no data track"},
      {"FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2352\n", "cue sheet track 1 has no INDEX 01"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(disc::DiscImage::open(writeText("disc.cue", c.cue), error)) << c.cue;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.cue << " gave: " << error;
  }
  std::string error;
  EXPECT_FALSE(disc::DiscImage::open(path("nothing.iso"), error));
  EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
#ifndef _WIN32
  // A FIFO named by the cue is refused, not waited on.
  ASSERT_EQ(mkfifo(path("pipe.bin").c_str(), 0600), 0);
  error.clear();
  // Opening a FIFO to read waits until someone opens it to write, which nobody does here. The
  // file's kind therefore has to be checked before it is opened, or the test would hang.
  EXPECT_FALSE(disc::DiscImage::open(writeText("pipe.cue", "FILE pipe.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"), error));
  EXPECT_NE(error.find("the cue's file 'pipe.bin' is not a regular file"), std::string::npos) << error;
#endif
}

TEST_F(DiscImageTest, SectorsWithAWrongEdcAreCountedAndReadAllTheSame) {
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 20000), randomPicture(2, 20000)});
  Bytes bin = discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1);
  const std::uint32_t extent = disc.files[1].extent;
  // In a raw Mode 2 Form 1 sector the data begins at byte 24, after 12 bytes of sync, 4 of header
  // and 8 of subheader. One bit of data byte 100 is flipped and the stored EDC left alone, so the
  // two no longer agree.
  for (std::uint32_t sector : {extent + 2, extent + 5}) bin[sector * 2352 + 24 + 100] ^= 0x01;
  // The same bits are flipped in the flat copy, because the reader is expected to return the data
  // as stored, neither repaired nor blanked.
  Bytes expected = disc.sectors;
  for (std::uint32_t sector : {extent + 2, extent + 5}) expected[sector * 2048 + 100] ^= 0x01;
  std::string error;
  auto image = disc::DiscImage::fromImage(std::make_unique<disc::MemorySource>(bin), error);
  ASSERT_TRUE(image) << error;
  Bytes bytes;
  disc::SectorReport report;
  ASSERT_TRUE(image->readFile(image->pictures()[1], bytes, report, error)) << error;
  EXPECT_EQ(report.badSectors, 2u);
  // The address is counted from the start of the disc, not of the picture, and is that of the
  // first of the two bad sectors.
  EXPECT_EQ(report.firstBadAddress, extent + 2);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin() + extent * 2048));
  // Starts from an empty report, so the count of zero below cannot be mixed up with the two bad
  // sectors of the read before.
  report = disc::SectorReport();
  ASSERT_TRUE(image->readFile(image->pictures()[0], bytes, report, error)) << error;
  EXPECT_EQ(report.badSectors, 0u);
}

// An image whose bytes from `failFrom` on cannot be read (a scratched disc
// read through its device, a file on a failing drive).
class FailingSource : public disc::ByteSource {
 public:
  FailingSource(Bytes bytes, std::uint64_t failFrom) : bytes_(std::move(bytes)), failFrom_(failFrom) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* out, std::size_t length) override {
    // A read that touches the failing part fails as a whole and leaves `out` as it was. One that
    // ends exactly at `failFrom` still succeeds.
    if (offset + length > failFrom_ || offset + length > bytes_.size()) return false;
    std::memcpy(out, bytes_.data() + offset, length);
    return true;
  }

 private:
  Bytes bytes_;
  std::uint64_t failFrom_;
};

TEST_F(DiscImageTest, AFileWhoseSectorsCannotBeReadIsToldSoAndTheOthersRead) {
  discwriter::Disc disc = discwriter::writeDisc({randomPicture(1, 20000), randomPicture(2, 20000)});
  const std::uint32_t extent = disc.files[1].extent;
  std::string error;
  // Reading fails from the fourth sector of the second picture on. The directory and the first
  // picture lie before that point, so the image opens.
  auto image = disc::DiscImage::fromImage(
      std::make_unique<FailingSource>(disc.sectors, (std::uint64_t{extent} + 3) * 2048), error);
  ASSERT_TRUE(image) << error;
  Bytes bytes;
  disc::SectorReport report;
  // The first three sectors could be read, yet the whole read fails. This differs from an image
  // that merely ends too early, where the sectors present are returned and the picture is marked
  // partial.
  EXPECT_FALSE(image->readFile(image->pictures()[1], bytes, report, error));
  EXPECT_EQ(error, "the disc image cannot be read where this file lies (bad sectors)");
  error.clear();
  ASSERT_TRUE(image->readFile(image->pictures()[0], bytes, report, error)) << error;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), disc.sectors.begin() + disc.files[0].extent * 2048));
}

#ifndef _WIN32
// Gives 0 when the command succeeds. Its output is thrown away, so it serves for checks and for
// tools that write to a file of their own.
int runTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST_F(DiscImageTest, GenisoimageAndTheWriterAgree) {
  // Both tools are needed, one for each direction, so the test is skipped and not failed when
  // either is absent.
  if (runTool("command -v genisoimage") != 0 || runTool("command -v isoinfo") != 0)
    GTEST_SKIP() << "genisoimage is not installed (tools/setup-deps.sh installs it)";
  std::vector<FileEntry> files = {randomPicture(1, 20000), randomPicture(2, 70000), {"PHOTO_CD/OVERVIEW.PCD", randomBytes(5000, 9), 0}};
  for (const FileEntry& file : files) {
    // Lays the files out under root/ by their disc paths, so that genisoimage records the same
    // folders and the path read back from its image finds the original again.
    fs::create_directories(folder_ / "root" / fs::path(file.path).parent_path());
    write("root/" + file.path, file.bytes);
  }
  // genisoimage's image, read by kelp's reader.
  ASSERT_EQ(runTool("genisoimage -quiet -V PHOTO_CD -o " + path("genisoimage.iso") + " " + path("root")), 0);
  std::string error;
  auto image = disc::DiscImage::open(path("genisoimage.iso"), error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->pictures().size(), 2u);
  for (const disc::DiscFile& found : image->pictures()) {
    Bytes bytes;
    disc::SectorReport report;
    ASSERT_TRUE(image->readFile(found, bytes, report, error)) << error;
    EXPECT_TRUE(bytes == readAll(path("root/" + found.path))) << found.path;
  }
  ASSERT_TRUE(image->overview());
  // The writer's image, read by genisoimage's isoinfo.
  write("writer.iso", discwriter::writeDisc(files).sectors);
  for (const FileEntry& file : files) {
    std::string out = path("isoinfo.out");
    // Called without runTool because isoinfo writes the file to its standard output, which has to
    // go into `out`. The quotes keep the shell from taking the ; of the version suffix as the end
    // of the command.
    ASSERT_EQ(std::system(("isoinfo -i " + path("writer.iso") + " -x '/" + file.path + ";1' >" + out).c_str()), 0);
    EXPECT_TRUE(readAll(out) == file.bytes) << file.path;
  }
}
#endif

}  // namespace
