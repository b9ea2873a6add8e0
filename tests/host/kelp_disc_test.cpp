// kelp on disc images: every kind of image converted byte-identical to the
// loose pictures, sessions, info, extract, damaged images and bad sectors,
// several discs in one run and a mounted disc's root. The discs are made by
// kelp's disc writer from pictures made by the PCD writer.
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/crafted_discs.h"
#include "tools/disc_writer/disc_writer.h"

#include <cstring>
#include <fstream>
#include <functional>

namespace kelpcli {
namespace {

using discwriter::FileEntry;
using discwriter::SectorFormat;
using Bytes = std::vector<std::uint8_t>;

// The number is padded to four digits and no extension is added, so 7 gives IMG0007 and callers
// append .PCD or .png as they need. Numbers above 9999 would simply grow longer, well within the
// buffer.
std::string pictureName(int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "IMG%04d", number);
  return name;
}

// Going through std::string is only a change of element type: the bytes come back as unsigned
// values, so they can be compared directly with the vectors that discs and pictures are made from.
Bytes readBytes(const std::string& path) {
  std::string text = readText(path);
  return Bytes(text.begin(), text.end());
}

// Writes a number the way ISO 9660 directory records hold it, little-endian in the first four
// bytes and big-endian in the next four. 7000000 is 0x006ACFC0, so the eight bytes become C0 CF 6A
// 00 00 6A CF C0. Both halves have to change together, or the record would contradict itself. The
// caller must leave eight bytes after `at`, as nothing is checked here.
void put32Both(Bytes& sectors, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    sectors[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    sectors[at + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Loose files and disc entries are made from the same bytes, which lets one conversion of the
// loose folder into loose-out serve as the reference for every disc layout in a test. A test has
// to make that run itself before it calls expectSameOutputs.
class KelpDisc : public KelpCliFixture {
 protected:
  // Pictures 1..count as loose files in loose/PHOTO_CD/IMAGES, dated like
  // their directory records, and as disc entries.
  std::vector<FileEntry> makePictures(int first, int count) {
    // Neighbouring numbers take different patterns, so a picture that came out under another's
    // name fails the pixel comparison. The index is number % 5: picture 1 is edges, 4 is noise and
    // 5 wraps round to gradient.
    static const Pattern patterns[] = {Pattern::gradient, Pattern::edges, Pattern::patches, Pattern::texture,
                                       Pattern::noise};
    std::vector<FileEntry> entries;
    // The numbers run from `first` to first + count - 1, so a later call can carry on where an
    // earlier one stopped: makePictures(1, 3) and then makePictures(4, 2) leave IMG0001 to IMG0005
    // in the same loose folder.
    for (int number = first; number < first + count; ++number) {
      std::string name = "PHOTO_CD/IMAGES/" + pictureName(number) + ".PCD";
      std::string file = writeBasePicture("loose/" + name, patterns[number % 5], static_cast<std::uint8_t>(number % 2));
      // The bytes are read back from the loose file just written, not encoded a second time, so
      // disc and folder are certain to hold the same picture.
      entries.push_back({name, readBytes(file), knownFileTime});
    }
    return entries;
  }

  // Returns the full path, ready to be put into a command line. A failed write is recorded with
  // EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value; the
  // test therefore goes on after it.
  std::string writeBytes(const std::string& name, const Bytes& bytes) {
    EXPECT_TRUE(discwriter::writeFile(path(name), bytes)) << name;
    return path(name);
  }
  // The sheet holds the file names just as the caller gives them, so the BIN files have to be
  // written into the same folder as the sheet. Callers pass `sessions` as true where each listed
  // file is a session of its own.
  std::string writeCue(const std::string& name, const std::vector<discwriter::CueFile>& files, bool sessions) {
    std::string text = discwriter::cueSheet(files, sessions);
    return writeBytes(name, Bytes(text.begin(), text.end()));
  }

  // Every output of the loose pictures has its twin in `folder`: the same
  // pixels (the tags differ: a disc's picture names its disc).
  void expectSameOutputs(const std::string& folder, int pictures) {
    for (int number = 1; number <= pictures; ++number) {
      std::string name = pictureName(number) + ".png";
      ReadImage expected = readImage(path("loose-out/" + name), 3);
      // Two empty images would compare as equal, so an empty reference ends the comparison here.
      // The ASSERT leaves this helper and not the calling test, which carries on with its next
      // step.
      ASSERT_FALSE(expected.pixels.empty()) << name;
      ReadImage made = readImage(path(folder + "/" + name), 3);
      EXPECT_EQ(made.width, expected.width) << folder << "/" << name;
      EXPECT_EQ(made.height, expected.height) << folder << "/" << name;
      EXPECT_TRUE(made.pixels == expected.pixels) << folder << "/" << name;
    }
  }
};

// Three pictures go into the first session and two into a second, and the same discs are then
// stored in seven layouts. All of them are measured against one conversion of the five loose
// files, so a difference points at the reading of the layout and not at the decoding.
TEST_F(KelpDisc, EveryKindOfImageConvertsLikeTheLoosePictures) {
  std::vector<FileEntry> first = makePictures(1, 3);
  std::vector<FileEntry> second = makePictures(4, 2);
  discwriter::Disc one = discwriter::writeDisc(first, {"PHOTO_CD", true});
  // The copy is taken before the second session is appended, so `one` stays a disc of three
  // pictures while `two` grows to five.
  discwriter::Disc two = one;
  discwriter::appendSession(two, second);
  RunResult loose = run("convert " + path("loose/PHOTO_CD/IMAGES") + " -o " + path("loose-out") + " --quiet");
  ASSERT_EQ(loose.status, 0) << loose.err;

  // `make` runs when its case is reached and returns the path to hand to convert, which is the cue
  // sheet and not the BIN where there is one. `pictures` is both the number of outputs to compare
  // and the limit past which none may appear.
  struct Case {
    const char* what;
    std::function<std::string()> make;
    int pictures;
  };
  const std::vector<Case> cases = {
      {"iso", [&] { return writeBytes("disc.iso", one.sectors); }, 3},
      {"mode2-cue",
       [&] {
         writeBytes("disc.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
         return writeCue("disc.cue", {{"disc.bin"}}, false);
       },
       3},
      {"mode1-cue",
       [&] {
         // The mode in the sheet has to agree with the way the sectors are wrapped. The raw Mode 2
         // cases name no mode and take CueFile's default; this one and the 2336 case state theirs.
         writeBytes("mode1.bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode1));
         return writeCue("mode1.cue", {{"mode1.bin", "MODE1/2352"}}, false);
       },
       3},
      {"2336-cue",
       [&] {
         // A 2336-byte sector is a raw 2352-byte one without its 12 sync bytes and 4 header bytes,
         // so the user data begins 16 bytes earlier in each sector than in disc.bin.
         writeBytes("form1.img", discwriter::wrapSession(one, 0, SectorFormat::mode2Form1));
         return writeCue("form1.cue", {{"form1.img", "MODE2/2336"}}, false);
       },
       3},
      {"other-name",
       [&] {
         // The BIN shares no part of its name with holiday.cue and has spaces and brackets in it,
         // so it can be found only by reading the quoted name in the sheet.
         writeBytes("Holiday (Track 1).bin", discwriter::wrapSession(one, 0, SectorFormat::rawMode2Form1));
         return writeCue("holiday.cue", {{"Holiday (Track 1).bin"}}, false);
       },
       3},
      {"two-sessions-iso", [&] { return writeBytes("two.iso", two.sectors); }, 5},
      {"two-sessions-cue",
       [&] {
         // Each session goes into a file of its own, so the second session's directory, and
         // pictures 4 and 5 with it, can be reached only by following both entries of the sheet.
         writeBytes("two (Track 1).bin", discwriter::wrapSession(two, 0, SectorFormat::rawMode2Form1));
         writeBytes("two (Track 2).bin", discwriter::wrapSession(two, 1, SectorFormat::rawMode2Form1));
         return writeCue("two.cue", {{"two (Track 1).bin"}, {"two (Track 2).bin"}}, true);
       },
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string image = c.make();
    RunResult result = run("convert " + image + " -o " + path(std::string("out-") + c.what) + " -j 2");
    EXPECT_EQ(result.status, 0) << result.err;
    // Messages of the program begin with "kelp:", so their absence shows a run without complaints
    // while other text on stderr is still allowed.
    EXPECT_EQ(result.err.find("kelp:"), std::string::npos) << result.err;
    EXPECT_TRUE(contains(result.out, image + ": PHOTO_CD/IMAGES/IMG0001.PCD -> ")) << result.out;
    expectSameOutputs(std::string("out-") + c.what, c.pictures);
    // The number after the last one must have no output: IMG0004.png for a disc of three,
    // IMG0006.png for one of five. Each case has its own output folder, so files of an earlier
    // case cannot disturb this.
    EXPECT_FALSE(fs::exists(path(std::string("out-") + c.what + "/" + pictureName(c.pictures + 1) + ".png")));
  }
}

// The same disc is described twice, as it was with one session and after a second was added, so
// the counts in the two summaries have to differ while the volume name stays.
TEST_F(KelpDisc, InfoTellsTheVolumeSessionsAndPictures) {
  std::vector<FileEntry> first = makePictures(1, 2);
  discwriter::Disc disc = discwriter::writeDisc(first, {"HOLIDAY_96", false});
  // This has to be written before appendSession changes the disc, or one.iso would hold both
  // sessions and the expectation of "1 session, 2 pictures" would fail.
  writeBytes("one.iso", disc.sectors);
  discwriter::appendSession(disc, makePictures(3, 1), {"HOLIDAY_96", false});
  writeBytes("two (Track 1).bin", discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  writeBytes("two (Track 2).bin", discwriter::wrapSession(disc, 1, SectorFormat::rawMode2Form1));
  std::string cue = writeCue("two.cue", {{"two (Track 1).bin"}, {"two (Track 2).bin"}}, true);

  RunResult result = run("info " + cue + " " + path("one.iso"));
  ASSERT_EQ(result.status, 0) << result.err;
  // The picture count covers the whole disc: two from the first session and one from the second.
  EXPECT_TRUE(contains(result.out, cue + ": Photo CD volume \"HOLIDAY_96\", 2 sessions, 3 pictures, raw Mode 2 sectors"))
      << result.out;
  EXPECT_TRUE(contains(result.out, cue + ": PHOTO_CD/IMAGES/IMG0003.PCD: ")) << result.out;
  EXPECT_TRUE(contains(result.out, std::string(knownDate) + ", 768x512")) << result.out;
  EXPECT_TRUE(contains(result.out, path("one.iso") + ": Photo CD volume \"HOLIDAY_96\", 1 session, 2 pictures")) << result.out;
  // A disc of one session is a normal disc: nothing reads as a warning.
  EXPECT_FALSE(contains(result.out + result.err, "only one session")) << result.out << result.err;
  EXPECT_EQ(result.err, "");

  result = run("info --json " + cue);
  ASSERT_EQ(result.status, 0) << result.err;
  Json json;
  ASSERT_TRUE(JsonReader(result.out).read(json)) << result.out;
  ASSERT_EQ(json.items.size(), 3u);
  // Item 2 is the picture added by the second session. Its `disc` object describes the whole disc
  // and not the session the picture came from, hence 2.
  EXPECT_EQ(json.items[2]["disc"]["sessions"].number, 2);
  EXPECT_EQ(json.items[2]["disc"]["volume"].text, "HOLIDAY_96");
  EXPECT_EQ(json.items[2]["fileTime"].number, knownFileTime);
}

TEST_F(KelpDisc, ExtractCopiesThePcdFilesByteForByte) {
  std::vector<FileEntry> files;
  for (int number = 1; number <= 100; ++number) {
    // Extract copies without decoding, so plain filler will do. Every file has its own fill value
    // and length, from 3037 to 6700 bytes, none of them a multiple of 2048: a swapped file, or one
    // padded to the end of its last sector, would not compare equal.
    Bytes bytes(3000 + number * 37, static_cast<std::uint8_t>(number));
    // Each file is dated one second after the one before it, which the time comparison further
    // down relies on.
    files.push_back({"PHOTO_CD/IMAGES/" + pictureName(number) + ".PCD", bytes, knownFileTime + number});
  }
  files.push_back({"PHOTO_CD/OVERVIEW.PCD", Bytes(40000, 7), knownFileTime});
  discwriter::Disc disc = discwriter::writeDisc(files);
  // The disc has already been written from `files`, so this picture exists in the second session
  // alone; it joins the list of expected files on the next line. At 6000000 bytes it spans 2930
  // sectors, far more than the small files before it.
  discwriter::appendSession(disc, {{"PHOTO_CD/IMAGES/IMG0101.PCD", Bytes(6000000, 9), knownFileTime}});
  files.push_back({"PHOTO_CD/IMAGES/IMG0101.PCD", Bytes(6000000, 9), knownFileTime});
  // Both sessions end up in a single BIN with no cue sheet beside it, so the second one has to be
  // found from the image itself.
  writeBytes("disc.bin", discwriter::wrapSectors(disc, 0, disc.end(), SectorFormat::rawMode2Form1));

  RunResult result = run("extract " + path("disc.bin") + " -o " + path("files") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t extracted = 0;
  for (const auto& entry : fs::directory_iterator(path("files"))) {
    (void)entry;
    ++extracted;
  }
  // 100 numbered files, OVERVIEW.PCD and IMG0101.PCD. Counting the folder's entries also catches
  // anything left behind that is on no list.
  EXPECT_EQ(extracted, 102u);
  for (const FileEntry& file : files) {
    std::string name = fs::path(file.path).filename().string();
    EXPECT_TRUE(readBytes(path("files/" + name)) == file.bytes) << name;
  }
  auto written = fs::last_write_time(path("files/IMG0050.PCD"));
  auto reference = fs::last_write_time(path("files/IMG0049.PCD"));
  // IMG0050 and IMG0049 are dated knownFileTime + 50 and + 49. The difference is compared because
  // the epoch of the file clock is left to the implementation, so an absolute value would not be
  // portable.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - reference).count(), 1);

  // Again into the same folder: the same files are there; a changed one is
  // never replaced. The run ends with what became of every file.
  result = run("extract " + path("disc.bin") + " -o " + path("files"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "0 extracted, 102 skipped (already there)\n");
  // One file is altered and one removed, so the next run meets all three outcomes at once: 1
  // extracted, 100 skipped and 1 failed make up the 102.
  discwriter::writeFile(path("files/IMG0002.PCD"), Bytes(10, 1));
  fs::remove(path("files/IMG0003.PCD"));
  result = run("extract " + path("disc.bin") + " -o " + path("files"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "IMG0002.PCD: not extracted, ")) << result.err;
  EXPECT_TRUE(contains(result.out, "IMG0003.PCD -> ")) << result.out;
  EXPECT_TRUE(contains(result.out, "\n1 extracted, 100 skipped (already there), 1 failed\n")) << result.out;
  EXPECT_TRUE(readBytes(path("files/IMG0002.PCD")) == Bytes(10, 1));

  // Names from the disc that could climb out of the folder, name a device or
  // hold a separator are passed over, each named; the good file is extracted.
  discwriter::Disc hostile = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(100, 1), knownFileTime},
                                                    {"PHOTO_CD/IMAGES/..\\..\\EVIL.PCD", Bytes(100, 2), knownFileTime},
                                                    {"PHOTO_CD/IMAGES/CON.PCD", Bytes(100, 3), knownFileTime},
                                                    {"PHOTO_CD/IMAGES/..PCD", Bytes(100, 4), knownFileTime}});
  // Two levels deep on purpose: "..\..\EVIL.PCD" followed from here would land directly in the
  // test's own folder, where its absence is asserted below. If the backslashes were kept as
  // ordinary characters, the file would show up in the count under "deep" instead.
  fs::create_directories(path("deep/inside"));
  result = run("extract " + writeBytes("hostile.iso", hostile.sectors) + " -o " + path("deep/inside") + " --quiet");
  EXPECT_EQ(result.status, 1);
  for (const char* name : {"..\\..\\EVIL.PCD", "CON.PCD", "..PCD"})
    EXPECT_TRUE(contains(result.err, "hostile.iso: PHOTO_CD/IMAGES/" + std::string(name) +
                                         ": not extracted, its name cannot be a file name\n"))
        << name << "\n" << result.err;
  std::size_t filesWritten = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path("deep"))) filesWritten += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(filesWritten, 1u);
  EXPECT_TRUE(readBytes(path("deep/inside/IMG0001.PCD")) == Bytes(100, 1));
  EXPECT_FALSE(fs::exists(path("EVIL.PCD")));

  // The input is one of the loose files extracted above, so extract has to refuse it for not being
  // an image, and must not just copy it.
  result = run("extract " + path("files/IMG0001.PCD") + " -o " + path("x"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "is not a disc image")) << result.err;
}

// Each case damages a fresh disc and converts it together with a sound loose picture. The run must
// fail and name the damage, yet still deliver the loose picture and as many of the disc's own as
// can be reached.
TEST_F(KelpDisc, DamagedImagesNameTheDamageAndLoseNoGoodPicture) {
  std::vector<FileEntry> pictures = makePictures(1, 3);
  const std::string good = writeBasePicture("good/IMG0009.PCD", Pattern::edges);
  const std::string second = "PHOTO_CD/IMAGES/IMG0002.PCD";
  struct Case {
    const char* what;
    std::function<void(discwriter::Disc&)> damage;
    const char* message;   // after "IMAGE: "
    int convertedOfDisc;   // pictures of the disc still converted
  };
  // Two kinds of damage are told apart by the count. Damage to the descriptor or a folder leaves
  // no picture reachable, so 0; a bad record for one file costs that file alone, so 2. The "cut"
  // case takes 20 sectors, 40960 bytes, off the end: its last picture is reported but still
  // converted, so 3. Some messages stop early because what follows depends on the sizes.
  const std::vector<Case> cases = {
      {"cut", [](discwriter::Disc& d) { d.sectors.resize(d.sectors.size() - 2048 * 20); },
       "PHOTO_CD/IMAGES/IMG0003.PCD: the disc image ends before this file does (", 3},
      {"no-descriptor", [](discwriter::Disc& d) { std::memset(&d.sectors[d.descriptorOffset], 0, 2048); },
       "the disc's table of contents is missing (no volume descriptor): it is no CD image, or a damaged one", 0},
      {"loop",
       [](discwriter::Disc& d) {
         // The extent, a folder's or file's first sector, starts at offset 2 of a directory record
         // with its little-endian half first, which memcpy turns into the number on a
         // little-endian host. Giving IMAGES the extent of PHOTO_CD makes the walk down arrive at
         // its own parent.
         std::uint32_t photoCd = 0;
         std::memcpy(&photoCd, &d.sectors[d.recordOffsets["PHOTO_CD"] + 2], 4);
         put32Both(d.sectors, d.recordOffsets["PHOTO_CD/IMAGES"] + 2, photoCd);
       },
       "its directory loops: PHOTO_CD/IMAGES points back to PHOTO_CD", 0},
      {"outside", [](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets["PHOTO_CD/IMAGES"] + 2, 7000000); },
       "the folder PHOTO_CD/IMAGES lies beyond the end of the disc image", 0},
      {"extent", [&](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets[second] + 2, 7000000); },
       "PHOTO_CD/IMAGES/IMG0002.PCD: the disc image ends before this file begins", 2},
      {"billions", [&](discwriter::Disc& d) { put32Both(d.sectors, d.recordOffsets[second] + 10, 3000000000u); },
       "PHOTO_CD/IMAGES/IMG0002.PCD: its directory record gives 3000000000 bytes, more than any Photo CD picture", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    discwriter::Disc disc = discwriter::writeDisc(pictures);
    c.damage(disc);
    // The sector count comes from the buffer as it stands after the damage, so the "cut" image
    // really is 20 sectors shorter.
    std::string image = writeBytes(std::string(c.what) + ".bin",
                                   discwriter::wrapSectors(disc, 0, static_cast<std::int64_t>(disc.sectors.size() / 2048),
                                                           SectorFormat::rawMode2Form1));
    std::string out = path(std::string("out-") + c.what);
    RunResult result = run("convert " + image + " " + good + " -o " + out + " --quiet");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "kelp: " + image + ": " + c.message)) << result.err;
    EXPECT_TRUE(fs::exists(out + "/IMG0009.png"));
    int converted = 0;
    for (int number = 1; number <= 3; ++number) converted += fs::exists(out + "/" + pictureName(number) + ".png") ? 1 : 0;
    EXPECT_EQ(converted, c.convertedOfDisc);
  }
  // info --json gives the same reason.
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  // Offset 10 of a directory record is the file's length. In the JSON the damaged picture keeps
  // its place as item 1 and carries the reason in `error`, while the picture after it is still
  // reported as ok.
  put32Both(disc.sectors, disc.recordOffsets[second] + 10, 3000000000u);
  RunResult info = run("info --json " + writeBytes("billions.iso", disc.sectors));
  EXPECT_EQ(info.status, 1);
  Json json;
  ASSERT_TRUE(JsonReader(info.out).read(json)) << info.out;
  ASSERT_EQ(json.items.size(), 3u);
  EXPECT_TRUE(contains(json.items[1]["error"].text, "gives 3000000000 bytes")) << info.out;
  EXPECT_EQ(json.items[2]["status"].text, "ok") << info.out;

  // The sheet itself is readable and the fault is the file it names, so the message has to give
  // both names. The loose picture is again converted beside it.
  std::string cue = writeCue("missing.cue", {{"gone.bin"}}, false);
  RunResult result = run("convert " + cue + " " + good + " -o " + path("out-missing") + " --quiet");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "kelp: " + cue + ": the cue names 'gone.bin', which is missing")) << result.err;
  EXPECT_TRUE(fs::exists(path("out-missing/IMG0009.png")));
}

TEST_F(KelpDisc, HostileAndCutImagesGiveWhatTheyHoldAndNameTheRest) {
  std::vector<FileEntry> pictures = makePictures(1, 3);
  // Cut inside its last picture: extract keeps what is there under a name
  // that says so, and fails the run.
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  // Files lie on the disc in the order of disc.files, so the last entry, IMG0003, is the one an
  // early end cuts into while the two before it stay whole.
  const discwriter::PlacedFile last = disc.files.back();
  const std::int64_t kept = 100;
  // Ending the image 100 sectors into the last file leaves 100 * 2048 = 204800 bytes of it, the
  // size expected of the partial copy below.
  std::string cut = writeBytes("cut.bin", discwriter::wrapSectors(disc, 0, last.extent + kept, SectorFormat::rawMode2Form1));
  RunResult result = run("extract " + cut + " -o " + path("cut-out"));
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string partial = path("cut-out/IMG0003-partial.PCD");
  EXPECT_TRUE(contains(result.err, cut + ": PHOTO_CD/IMAGES/IMG0003.PCD: the disc image ends before this file does (")) << result.err;
  EXPECT_TRUE(contains(result.err, "; written as IMG0003-partial.PCD")) << result.err;
  EXPECT_TRUE(contains(result.out, "IMG0003-partial.PCD (" + std::to_string(kept * 2048) + " bytes)\n")) << result.out;
  EXPECT_FALSE(fs::exists(path("cut-out/IMG0003.PCD")));
  Bytes held = readBytes(partial);
  // The size is settled first because std::equal walks the whole of `held` and trusts the other
  // range to be at least as long.
  ASSERT_EQ(held.size(), static_cast<std::size_t>(kept * 2048));
  EXPECT_TRUE(std::equal(held.begin(), held.end(), pictures[2].bytes.begin()));
  EXPECT_TRUE(readBytes(path("cut-out/IMG0002.PCD")) == pictures[1].bytes);

  // A disc that holds a whole IMG0004-partial.PCD beside a cut IMG0004.PCD:
  // the cut one's name is told apart, so the whole file is never replaced by
  // the partial one, with --overwrite or without, and the partial one is
  // counted apart.
  std::vector<FileEntry> named = makePictures(4, 2);
  named[0].path = "PHOTO_CD/IMAGES/IMG0004-partial.PCD";
  named[1].path = "PHOTO_CD/IMAGES/IMG0004.PCD";
  discwriter::Disc both = discwriter::writeDisc(named);
  // The cut is placed by the last file's extent, so IMG0004.PCD has to be that file. Were the
  // order the other way round, the whole file would be the one cut and the test would prove
  // nothing.
  ASSERT_EQ(both.files.back().path, named[1].path);
  std::string cutBoth =
      writeBytes("both.bin", discwriter::wrapSectors(both, 0, both.files.back().extent + kept, SectorFormat::rawMode2Form1));
  // All three runs write into the same folder: first an empty one, then with --overwrite over the
  // result of the plain run, then with --overwrite over its own result. The partial copy must
  // settle on the "-2" name each time, since "-partial" belongs to a file of the disc.
  for (const char* overwrite : {"", " --overwrite", " --overwrite"}) {
    SCOPED_TRACE(std::string("extract") + overwrite);
    result = run("extract " + cutBoth + " -o " + path("both-out") + overwrite);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(readBytes(path("both-out/IMG0004-partial.PCD")) == named[0].bytes) << "the whole file stays whole";
    Bytes partBytes = readBytes(path("both-out/IMG0004-partial-2.PCD"));
    ASSERT_EQ(partBytes.size(), static_cast<std::size_t>(kept * 2048));
    EXPECT_TRUE(std::equal(partBytes.begin(), partBytes.end(), named[1].bytes.begin()));
    EXPECT_TRUE(contains(result.err, "; written as IMG0004-partial-2.PCD")) << result.err;
    EXPECT_FALSE(fs::exists(path("both-out/IMG0004.PCD")));
  }
  // `result` still holds the last --overwrite run, which has to give the same counts as the run
  // into a new folder that follows.
  EXPECT_TRUE(contains(result.out, "\n1 extracted, 1 partial\n")) << result.out;
  result = run("extract " + cutBoth + " -o " + path("both-again"));
  EXPECT_TRUE(contains(result.out, "\n1 extracted, 1 partial\n")) << result.out;

  // A second session whose directory loops: the first session's pictures
  // are converted and the damage named.
  std::vector<FileEntry> later = makePictures(4, 1);
  // The loop is in the newest session, the one a reader turns to first. Falling back to session 1
  // brings pictures 1 to 3, and IMG0004, listed by the damaged directory alone, must not appear.
  discwriter::Disc damaged =
      discwriter::discWithDamagedLastSession(pictures, later, discwriter::SessionDamage::loop);
  std::string image = writeBytes("damaged.iso", damaged.sectors);
  result = run("convert " + image + " -o " + path("damaged-out") + " --quiet");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, image + ": session 2: its directory loops: PHOTO_CD/IMAGES points back to PHOTO_CD; "
                                           "the directory of session 1 is read"))
      << result.err;
  for (int number = 1; number <= 3; ++number) EXPECT_TRUE(fs::exists(path("damaged-out/" + pictureName(number) + ".png")));
  EXPECT_FALSE(fs::exists(path("damaged-out/IMG0004.png")));

  // Twenty thousand names for one extent: one file written, the others named
  // in one line.
  image = writeBytes("shared.iso", discwriter::sharedExtentDisc(20000, 786432).sectors);
  result = run("extract " + image + " -o " + path("shared-out") + " --quiet");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, image + ": 19999 files share their place on the disc with a file listed before and are passed over"))
      << result.err.substr(0, 2000);
  // A line for each file passed over would run far beyond this limit, so the length shows that
  // they are summed up in one.
  EXPECT_LT(result.err.size(), 2000u);
  std::size_t written = 0;
  // Adding up sizes instead of counting files shows that the data was written once, whatever name
  // it was given.
  for (const auto& entry : fs::directory_iterator(path("shared-out"))) written += entry.file_size();
  EXPECT_EQ(written, 786432u);
}

TEST_F(KelpDisc, ImagesOf2GiBAndMoreConvertLikeTheLoosePictures) {
  // A sparse image whose second picture lies past 2 GiB (sector 1,100,000).
  std::vector<FileEntry> pictures = makePictures(1, 2);
  ASSERT_EQ(run("convert " + path("loose/PHOTO_CD/IMAGES") + " -o " + path("loose-out") + " --quiet").status, 0);
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  // 1100000 * 2048 is 2252800000, above the 2147483647 that a signed 32-bit offset can hold, so a
  // position kept in such a type would go wrong here.
  const std::uint32_t farSector = 1100000;
  discwriter::putBothEndian32(disc, disc.recordOffsets.at(pictures[1].path) + 2, farSector);
  const std::string image = writeBytes("big.iso", disc.sectors);
  {
    // Opening for both reading and writing keeps the disc already in the file; output mode alone
    // would empty it. Seeking past the end and writing there leaves a gap, which takes no space on
    // file systems that support sparse files.
    std::fstream file(fs::path(image), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(farSector) * 2048);
    file.write(reinterpret_cast<const char*>(pictures[1].bytes.data()), static_cast<std::streamsize>(pictures[1].bytes.size()));
    ASSERT_TRUE(file.good());
  }
  // The image is extended to 1000 sectors past the start of the far picture. That is 2048000 bytes
  // and has to stay more than the picture's own size, or the call would cut the picture off.
  fs::resize_file(fs::path(image), (std::uintmax_t{farSector} + 1000) * 2048);
  RunResult result = run("convert " + image + " -o " + path("big-out") + " --quiet");
  EXPECT_EQ(result.status, 0) << result.err;
  expectSameOutputs("big-out", 2);
  result = run("info " + image);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, image + ": Photo CD volume \"PHOTO_CD\", 1 session, 2 pictures")) << result.out;
  // Removed at once because the file is over 2 GiB long and takes that much real space where
  // sparse files are not supported.
  fs::remove(fs::path(image));
}

TEST_F(KelpDisc, ASectorWithAWrongEdcIsReportedAndThePictureConverted) {
  std::vector<FileEntry> pictures = makePictures(1, 2);
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  Bytes bin = discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1);
  // A sector 100 past the start of IMG0002, so well inside that picture; IMG0001 must not be
  // mentioned.
  const std::uint32_t damaged = disc.files[1].extent + 100;
  // In a raw Mode 2 Form 1 sector the data follows 12 sync, 4 header and 8 subheader bytes, and 24
  // + 2048 = 2072 is where the EDC begins. A mismatch does not tell whether data or checksum is
  // wrong, so the run reports damage and fails although the pixels turn out the same.
  bin[damaged * 2352 + 2072] ^= 0xFF;  // the stored EDC itself: the data is intact
  std::string image = writeBytes("scratched.bin", bin);
  RunResult result = run("convert " + image + " -o " + path("out") + " --quiet");
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, image + ": PHOTO_CD/IMAGES/IMG0002.PCD: read through damage in the disc image (1 bad sector): "
                                       "the picture may show damage\n"))
      << result.err;
  EXPECT_FALSE(contains(result.err, "IMG0001.PCD")) << result.err;
  ASSERT_EQ(run("convert " + path("loose/PHOTO_CD/IMAGES") + " -o " + path("loose-out") + " --quiet").status, 0);
  expectSameOutputs("out", 2);
}

// A file read through damage is written and counted apart from the whole
// ones, and never replaces a file already there, even with --overwrite: an
// earlier copy from a sound disc stays as it is.
TEST_F(KelpDisc, ACopyReadThroughDamageNeverReplacesAFile) {
  std::vector<FileEntry> pictures = makePictures(1, 2);
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  const std::string sound = writeBytes("sound.bin", discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  Bytes bin = discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1);
  // Data begins at byte 24 of the sector, so this inverts its eighth data byte. The copy read from
  // this image therefore really differs from the sound one, which makes a wrongful replacement
  // visible.
  bin[(disc.files[1].extent + 100) * 2352 + 24 + 7] ^= 0xFF;  // a byte of the data itself
  const std::string scratched = writeBytes("scratched.bin", bin);

  RunResult fresh = run("extract " + scratched + " -o " + path("fresh"));
  EXPECT_EQ(fresh.status, 1);
  EXPECT_TRUE(contains(fresh.out, "\n1 extracted, 1 partial\n")) << fresh.out;
  // Unlike a file that is cut short, this one has its full length and keeps its plain name; the
  // summary alone counts it as partial.
  EXPECT_TRUE(fs::exists(path("fresh/IMG0002.PCD")));

  ASSERT_EQ(run("extract " + sound + " -o " + path("out") + " --quiet").status, 0);
  const Bytes whole = readBytes(path("out/IMG0002.PCD"));
  for (const char* overwrite : {"", " --overwrite"}) {
    SCOPED_TRACE(overwrite);
    RunResult again = run("extract " + scratched + " -o " + path("out") + overwrite);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.err, "IMG0002.PCD: not extracted, ")) << again.err;
    EXPECT_TRUE(readBytes(path("out/IMG0002.PCD")) == whole);
  }
}

// The lines a person reads about a damaged disc, the same words through
// info, convert and extract: what happened in plain words, no sector numbers.
TEST_F(KelpDisc, DamageIsToldInPlainWordsByEveryCommand) {
  std::vector<FileEntry> pictures = makePictures(1, 3);
  const std::string third = "PHOTO_CD/IMAGES/IMG0003.PCD: ";
  const std::string second = "PHOTO_CD/IMAGES/IMG0002.PCD: ";
  // The 100 sectors left by the "cut" case are 204800 bytes, 26% of the picture. A change in the
  // size of the test pictures or in that number of sectors changes this figure.
  const std::string cutLine = "the disc image ends before this file does (26% of it is there and is read): "
                              "the picture may show damage";
  const std::string badLine = "read through damage in the disc image (1 bad sector): the picture may show damage";
  // The three lines are given separately since the commands may add to the shared words: for a cut
  // file extract goes on to say under which name the part was written.
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::string convertLine;  // after "kelp: IMAGE: "
    std::string extractLine;
    std::string infoLine;     // of info, on stdout or stderr
  };
  const std::vector<Case> cases = {
      {"cut",
       [&] {
         discwriter::Disc disc = discwriter::writeDisc(pictures);
         const discwriter::PlacedFile last = disc.files.back();
         return discwriter::wrapSectors(disc, 0, last.extent + 100, SectorFormat::rawMode2Form1);
       },
       third + cutLine, third + cutLine + "; written as IMG0003-partial.PCD", third + cutLine},
      {"bad-sector",
       [&] {
         discwriter::Disc disc = discwriter::writeDisc(pictures);
         Bytes bin = discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1);
         bin[(disc.files[1].extent + 100) * 2352 + 2072] ^= 0xFF;
         return bin;
       },
       second + badLine, second + badLine, second + badLine},
      {"folder-outside",
       [&] {
         discwriter::Disc disc = discwriter::writeDisc(pictures);
         // This case and the next return plain 2048-byte sectors, yet are saved as .bin like the
         // wrapped ones, so the sector layout cannot be taken from the extension.
         put32Both(disc.sectors, disc.recordOffsets["PHOTO_CD/IMAGES"] + 2, 7000000);
         return disc.sectors;
       },
       "the folder PHOTO_CD/IMAGES lies beyond the end of the disc image",
       "the folder PHOTO_CD/IMAGES lies beyond the end of the disc image",
       "the folder PHOTO_CD/IMAGES lies beyond the end of the disc image"},
      {"no-descriptor",
       [&] {
         discwriter::Disc disc = discwriter::writeDisc(pictures);
         std::memset(&disc.sectors[disc.descriptorOffset], 0, 2048);
         return disc.sectors;
       },
       "the disc's table of contents is missing (no volume descriptor): it is no CD image, or a damaged one",
       "the disc's table of contents is missing (no volume descriptor): it is no CD image, or a damaged one",
       "the disc's table of contents is missing (no volume descriptor): it is no CD image, or a damaged one"},
  };
  // Matches a complete line, so words added at the end are noticed; a plain search for convert's
  // line would also accept extract's longer one. The newline put in front lets the first line of
  // the text match as well.
  auto hasLine = [](const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string("plain-") + c.what;
    const std::string image = writeBytes(name + ".bin", c.image());
    RunResult convert = run("convert " + image + " -o " + path(name + "-png") + " --quiet");
    EXPECT_EQ(convert.status, 1);
    EXPECT_TRUE(hasLine(convert.err, "kelp: " + image + ": " + c.convertLine)) << convert.err;
    RunResult extract = run("extract " + image + " -o " + path(name + "-pcd") + " --quiet");
    EXPECT_EQ(extract.status, 1);
    EXPECT_TRUE(hasLine(extract.err, "kelp: " + image + ": " + c.extractLine)) << extract.err;
    RunResult info = run("info " + image);
    EXPECT_EQ(info.status, 1);
    // Info may put the line on either stream and may have more text around it, so both are
    // searched together and a part of a line is enough.
    EXPECT_TRUE(contains(info.out + info.err, c.infoLine)) << info.out << info.err;
    // The blank after the word matters: "sector 1234" is caught, while "(1 bad sector)" and "raw
    // Mode 2 sectors" are allowed.
    for (const RunResult* result : {&convert, &extract, &info})
      EXPECT_FALSE(contains(result->out + result->err, "sector " )) << result->out << result->err;
  }
}

// The same two pictures are put into every disc here, so a single reference conversion serves for
// all the output folders, whichever way the disc is given.
TEST_F(KelpDisc, SeveralDiscsGetAFolderEachAndAMountedDiscStandsForItsPictures) {
  std::vector<FileEntry> pictures = makePictures(1, 2);
  discwriter::Disc disc = discwriter::writeDisc(pictures);
  std::string iso = writeBytes("first.iso", disc.sectors);
  writeBytes("second.bin", discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  std::string cue = writeCue("second.cue", {{"second.bin"}}, false);
  RunResult result = run("convert " + iso + " " + cue + " -o " + path("out") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(run("convert " + path("loose/PHOTO_CD/IMAGES") + " -o " + path("loose-out") + " --quiet").status, 0);
  expectSameOutputs("out/first", 2);
  expectSameOutputs("out/second", 2);

  // A contact sheet of both discs, labelled with the pictures' names.
  result = run("sheet " + iso + " " + cue + " -o " + path("sheet.png") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_GT(readImage(path("sheet.png"), 3).width, 0);

  // Two images of the same name in different folders.
  fs::create_directories(path("again"));
  std::string sameName = writeBytes("again/first.iso", disc.sectors);
  result = run("convert " + iso + " " + sameName + " -o " + path("out-same") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  expectSameOutputs("out-same/first", 2);
  // Both images would claim the folder "first". The one given second gets "first-2", so neither
  // output overwrites the other, and extract follows the same rule.
  expectSameOutputs("out-same/first-2", 2);
  result = run("extract " + iso + " " + sameName + " -o " + path("files-same") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(readBytes(path("files-same/first-2/IMG0002.PCD")) == pictures[1].bytes);

  // A mounted disc's root, its folders in lower case.
  for (const FileEntry& picture : pictures) writePcd("mounted/photo_cd/images/" + fs::path(picture.path).filename().string(), picture.bytes);
  result = run("convert " + path("mounted") + " -o " + path("out-mounted") + " --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  expectSameOutputs("out-mounted", 2);
}

// Every disc found is one disc: given by any of its folders (the PHOTO_CD
// folder a user opens most often among them), two mounted discs side by
// side, a shoebox folder of disc images and disc trees; each with its own
// output folder named after it, and each listed by info with its volume.
TEST_F(KelpDisc, EveryDiscFoundIsOneDiscWithItsOwnFolder) {
  std::vector<FileEntry> pictures = makePictures(1, 2);
  ASSERT_EQ(run("convert " + path("loose/PHOTO_CD/IMAGES") + " -o " + path("loose-out") + " --quiet").status, 0);
  // Lays out a disc's folders as a mount would show them. The spelling of the two folder names is
  // a parameter so that both upper and lower case can be tried.
  auto writeTree = [&](const std::string& root, const std::string& photoCd, const std::string& images) {
    for (const FileEntry& picture : pictures)
      writePcd(root + "/" + photoCd + "/" + images + "/" + fs::path(picture.path).filename().string(), picture.bytes);
    // The disc's other files are no pictures of its own.
    writeBytes(root + "/" + photoCd + "/OVERVIEW.PCD", Bytes(20000, 3));
    writeBytes(root + "/" + photoCd + "/INFO.PCD", Bytes(2048, 1));
  };
  writeTree("cdrom", "PHOTO_CD", "IMAGES");
  writeTree("cdrom1", "photo_cd", "images");

  // Three ways into the same disc, each expected to give the same two pictures. The output folder
  // takes the last part of the given path, so the runs write to out-cdrom, out-PHOTO_CD and
  // out-IMAGES and stay apart.
  for (const char* given : {"cdrom", "cdrom/PHOTO_CD", "cdrom/PHOTO_CD/IMAGES"}) {
    SCOPED_TRACE(given);
    std::string out = path(std::string("out-") + fs::path(given).filename().string());
    RunResult result = run("convert " + path(given) + " -o " + out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(contains(result.out, "\n2 converted\n")) << result.out;
    expectSameOutputs(fs::path(out).filename().string(), 2);
    // The exact list rules out a converted OVERVIEW.PCD or INFO.PCD as well as a subfolder, which
    // a single disc must not get.
    EXPECT_EQ(sortedFileNames(out), (std::vector<std::string>{"IMG0001.png", "IMG0002.png"}));
  }

  // The first disc is given by its PHOTO_CD folder, yet its output folder is called cdrom: the
  // name comes from the disc's root and not from the path as typed.
  RunResult two = run("convert " + path("cdrom/PHOTO_CD") + " " + path("cdrom1") + " -o " + path("out-two") + " --quiet");
  ASSERT_EQ(two.status, 0) << two.err;
  expectSameOutputs("out-two/cdrom", 2);
  expectSameOutputs("out-two/cdrom1", 2);

  discwriter::Disc disc = discwriter::writeDisc(pictures, {"HOLIDAY_96", false});
  fs::create_directories(path("box"));
  writeBytes("box/first.iso", disc.sectors);
  // The BIN lies next to the sheet that names it, so a search of the folder meets this disc twice
  // and has to count it once.
  writeBytes("box/second.bin", discwriter::wrapSession(disc, 0, SectorFormat::rawMode2Form1));
  writeCue("box/second.cue", {{"second.bin"}}, false);
  writeTree("box/third", "PHOTO_CD", "IMAGES");
  writeBytes("box/notes.txt", Bytes(10, 'x'));
  RunResult box = run("convert " + path("box") + " -o " + path("out-box") + " -j 2");
  ASSERT_EQ(box.status, 0) << box.err;
  for (const char* name : {"first", "second", "third"}) expectSameOutputs(std::string("out-box/") + name, 2);
  EXPECT_EQ(sortedFileNames(path("out-box")), (std::vector<std::string>{"first", "second", "third"}))
      << "the BIN its cue sheet names is not a disc of its own";
  // Three discs of two pictures each; notes.txt, OVERVIEW.PCD and INFO.PCD add nothing to the
  // count.
  EXPECT_TRUE(contains(box.out, "\n6 converted\n")) << box.out;

  // What is found inside a folder is named with the system's separator.
  auto inBox = [&](const std::string& name) { return path("box") + separator + name; };
  RunResult info = run("info " + path("box"));
  ASSERT_EQ(info.status, 0) << info.err;
  for (const std::string& line :
       {inBox("first.iso") + ": Photo CD volume \"HOLIDAY_96\", 1 session, 2 pictures, 2048-byte sectors",
        inBox("second.cue") + ": Photo CD volume \"HOLIDAY_96\", 1 session, 2 pictures, raw Mode 2 sectors",
        inBox("third") + ": Photo CD volume \"third\" (a disc's folders), 2 pictures"})
    EXPECT_TRUE(contains(info.out, line + "\n")) << info.out;

  info = run("info --json " + path("box"));
  ASSERT_EQ(info.status, 0) << info.err;
  Json json;
  ASSERT_TRUE(JsonReader(info.out).read(json)) << info.out;
  // The items follow the discs in order of name, two for each: 0 and 1 are from first.iso, 2 and 3
  // from second.cue, 4 and 5 from the folder third. The indexes below depend on this order.
  ASSERT_EQ(json.items.size(), 6u) << info.out;
  const Json& onImage = json.items[1];
  EXPECT_EQ(onImage["image"].text, inBox("first.iso"));
  EXPECT_EQ(onImage["path"].text, "PHOTO_CD/IMAGES/IMG0002.PCD");
  EXPECT_EQ(onImage["file"].text, inBox("first.iso") + ": PHOTO_CD/IMAGES/IMG0002.PCD");
  EXPECT_EQ(onImage["status"].text, "ok");
  EXPECT_EQ(onImage["message"].text, "");
  EXPECT_EQ(onImage["disc"]["volume"].text, "HOLIDAY_96");
  EXPECT_EQ(onImage["disc"]["sessions"].number, 1);
  // The first picture of the folder disc. There is no volume descriptor to read a name from, so
  // the folder's own name stands in as the volume, and `folder` takes the place of `image`.
  const Json& inFolders = json.items[4];
  EXPECT_EQ(inFolders["image"].kind, Json::Kind::Null) << "a file of its own is in no image";
  EXPECT_EQ(inFolders["disc"]["folder"].text, inBox("third"));
  EXPECT_EQ(inFolders["disc"]["volume"].text, "third");
}

}  // namespace
}  // namespace kelpcli
