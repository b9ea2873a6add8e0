// The kelp program against hostile inputs: names the font cannot draw, paths
// that are no regular files, files too large for the plug-in, loads that do
// not come back when Ctrl-C is pressed and more loads at once than a 32-bit
// process can hold.
#include "tests/support/kelp_cli_fixture.h"
#include "tools/disc_writer/disc_writer.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

namespace {

using namespace kelpcli;

class KelpHostile : public KelpCliFixture {};

std::vector<std::string> filesIn(const std::string& folder) { return sortedFileNames(folder); }

TEST_F(KelpHostile, SheetLabelsNamesTheFontCannotDraw) {
  // A UTF-8 name once made the label read outside the font's table.
  writeBasePicture("disc/\xC3\xBC.pcd");
  writeBasePicture("disc/IMG0001.PCD");
  RunResult result = run("sheet " + path("disc") + " -o " + path("sheet.png") + " --quiet");
#ifdef _WIN32
  // The program under Wine may not yet open a file of that name; its box is
  // then empty, but its label is drawn all the same.
  EXPECT_LE(result.status, 1) << result.err;
#else
  EXPECT_EQ(result.status, 0) << result.err;
#endif
  ReadImage sheet = readImage(path("sheet.png"), 3);
  EXPECT_EQ(sheet.width, 2 * 208);
  EXPECT_EQ(sheet.height, 176);
}

// ---------------------------------------------------------------- file kinds

// Under the hang guard: a run still going after a minute is ended (status
// 124).
const std::string hangGuard = testsupport::hangGuardPrefix();

#ifndef _WIN32
bool makeSocket(const std::string& name) {
  int socketEnd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketEnd < 0 || name.size() >= sizeof(address.sun_path)) return false;
  std::copy(name.begin(), name.end(), address.sun_path);
  bool bound = bind(socketEnd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(socketEnd);  // the socket file stays
  return bound;
}
#endif

TEST_F(KelpHostile, PathsThatAreNoRegularFilesAreNamedAsSuch) {
  // A FIFO once made the plug-in's fopen wait for a writer for ever.
  fs::create_directories(path("x.pcd"));
  struct Case {
    std::string kind;
    std::string input;
  } cases[] = {
      {"folder named like a picture", path("x.pcd")},
#ifndef _WIN32
      {"FIFO", path("f.pcd")},
      {"character device", "/dev/zero"},
      {"socket", path("s.pcd")},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo(path("f.pcd").c_str(), 0600), 0);
  ASSERT_TRUE(makeSocket(path("s.pcd")));
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    for (const char* command : {"convert", "info", "sheet"}) {
      SCOPED_TRACE(command);
      std::string output = std::string(command) == "info" ? "" : " -o " + path("out.png");
      RunResult result = runAfter(hangGuard, std::string(command) + " " + c.input + output + " --quiet");
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_TRUE(contains(result.err, "kelp: " + c.input + ": is not a regular file\n")) << result.err;
      EXPECT_FALSE(fs::exists(path("out.png")));
    }
  }
}

TEST_F(KelpHostile, AFolderNamesItsPcdEntriesThatAreNoRegularFiles) {
  std::string picture = writeBasePicture("disc/IMG0001.PCD");
  fs::create_directories(path("disc/IMG0002.PCD"));
#ifndef _WIN32
  ASSERT_EQ(mkfifo(path("disc/IMG0003.PCD").c_str(), 0600), 0);
#endif
  RunResult result = runAfter(hangGuard, "convert " + path("disc") + " -o " + path("out") + " --quiet");
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "IMG0002.PCD: is not a regular file\n")) << result.err;
#ifndef _WIN32
  EXPECT_TRUE(contains(result.err, "IMG0003.PCD: is not a regular file\n")) << result.err;
#endif
  EXPECT_TRUE(fs::exists(path("out/IMG0001.png"))) << "the picture beside them is converted";
}

TEST_F(KelpHostile, FilesOf2GiBOrMoreAreTooLargeToRead) {
  // Sparse files of zeros: the one just below the limit passes the size
  // check and is then found to carry no picture signature.
  struct Case {
    std::uintmax_t size;
    std::vector<const char*> commands;
    std::string message;
  } cases[] = {
      {(std::uintmax_t{1} << 31) - 1, {"convert"},
       "is not a Photo CD picture (no 32 bytes of 0xFF at byte 0, no PCD_IPI at byte 2048)"},
      {std::uintmax_t{1} << 31, {"convert", "info"},
       "is too large to read (2147483648 bytes; the plug-in reads files of less than 2 GiB)"},
      {std::uintmax_t{5} << 30, {"convert", "info"},
       "is too large to read (5368709120 bytes; the plug-in reads files of less than 2 GiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string large = path("large.pcd");
    { std::ofstream create(large, std::ios::binary); }
    std::error_code error;
    fs::resize_file(large, c.size, error);
    if (error) GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
    for (const char* command : c.commands) {
      SCOPED_TRACE(command);
      std::string output = std::string(command) == "info" ? "" : " -o " + path("out.png");
      RunResult result = runAfter(hangGuard, std::string(command) + " " + large + output + " --quiet");
      EXPECT_EQ(result.status, 1) << result.err;
      EXPECT_EQ(result.err, "kelp: " + large + ": " + c.message + "\n");
    }
    fs::remove(large);
  }
}

// ---------------------------------------------------------------- many large loads

// A turned 64Base picture at 32 bits: its planes (72 MiB) and a 96 MiB bitmap
// of 4096 x 6144 while it is loaded, the bitmap written as BMP.
constexpr std::uintmax_t turnedLargestBmpSize = 54 + 4096u * 6144u * 4u;

class KelpManyLoads : public KelpHostile {
 protected:
  void writeCopies(int count) {
    for (int i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof(name), "disc/IMG%04d.PCD", i);
      writeSixteenBasePicture(name, 3);
    }
  }
  // Every picture of the folder came out whole.
  void expectAllWritten(int count) {
    std::vector<std::string> written = filesIn(path("out"));
    EXPECT_EQ(written.size(), static_cast<std::size_t>(count));
    for (const std::string& name : written) {
      std::error_code error;
      EXPECT_EQ(fs::file_size(path("out/" + name), error), turnedLargestBmpSize) << name;
    }
  }
  const std::string arguments = "--level 6 --depth 32 --format bmp -j 64 --quiet -o ";
};

TEST_F(KelpManyLoads, MoreLargestLoadsThanTheAddressSpaceHoldsAllComeOut) {
  // Sixty-four such loads at once would need 11 GB; enough copies that those
  // in flight together overran the 4 GiB of a 32-bit Linux process (14 of 32
  // failed) or the 2 GiB of a Windows one (7 of 16 under Wine) when all of
  // them started at once.
#ifdef _WIN32
  constexpr int copies = 16;
#else
  constexpr int copies = 32;
#endif
  writeCopies(copies);
  RunResult result = run("convert " + path("disc") + " " + arguments + path("out"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expectAllWritten(copies);
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
TEST_F(KelpManyLoads, UnderASmallAddressSpaceLimitTheLoadsWaitTheirTurn) {
  // About 780 MiB of address space holds a few such loads beside the program,
  // not six.
  constexpr int copies = 6;
  writeCopies(copies);
  RunResult result = runAfter("ulimit -v 800000; ", "convert " + path("disc") + " " + arguments + path("out"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  expectAllWritten(copies);
}

TEST_F(KelpManyLoads, UnderATightAddressSpaceLimitEveryPictureConvertsAtAnyJ) {
  // About 195 MiB hold the program and two 16Base pictures on their way to
  // PNG (38 MB each): sixteen workers with the main thread's 8 MiB stacks
  // left too little for one, and 21 of 30 pictures failed as out of memory.
  constexpr int copies = 30;
  for (int i = 1; i <= copies; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "disc/IMG%04d.PCD", i);
    writeSixteenBasePicture(name);
  }
  for (int jobs : {16, 30}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    fs::remove_all(path("out"));
    RunResult result = runAfter("ulimit -v 200000; ", "convert " + path("disc") + " --quiet -j " +
                                                          std::to_string(jobs) + " -o " + path("out"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> written = filesIn(path("out"));
    EXPECT_EQ(written.size(), static_cast<std::size_t>(copies));
    for (const std::string& name : written)
      EXPECT_EQ(std::system(("pngcheck -q " + path("out/" + name) + " >/dev/null").c_str()), 0) << name;
  }
}

// Pictures on a disc image are read into memory before they are loaded:
// sixteen workers once held all their pictures' bytes while they waited for
// one load to be admitted, and under a limit that -j 1 works within most
// pictures failed as out of memory (convert, album) or the run stopped
// (sheet). Every command gives at any -j what it gives at -j 1.
TEST_F(KelpManyLoads, UnderATightLimitPicturesOnDiscImagesComeOutAtAnyJAsAtOne) {
  const std::string picture = readText(writeSixteenBasePicture("loose.pcd"));
  std::vector<discwriter::FileEntry> files;
  for (int i = 1; i <= 5; ++i) {
    char name[40];
    std::snprintf(name, sizeof(name), "PHOTO_CD/IMAGES/IMG%04d.PCD", i);
    files.push_back({name, std::vector<std::uint8_t>(picture.begin(), picture.end())});
  }
  for (const char* disc : {"first.iso", "second.iso"}) {
    const discwriter::Disc image = discwriter::writeDisc(files);
    ASSERT_TRUE(discwriter::writeFile(path(disc), discwriter::wrapSectors(image, 0, image.end(),
                                                                          discwriter::SectorFormat::cooked)));
  }
  const std::string discs = path("first.iso") + " " + path("second.iso");
  struct Case {
    std::string arguments;
    std::string lastLine;  // what the run ends with on standard output
  } cases[] = {
      {"convert " + discs + " -o " + path("out"), "10 converted\n"},
      {"album " + discs + " -o " + path("album"),
       "2 discs, 10 pictures (0 cannot be shown), 50 files written, 0 kept\n"},
      {"sheet " + discs + " -o " + path("sheet.png"), "10 on the contact sheet\n"},
  };
  for (const Case& c : cases) {
    for (int jobs : {1, 16}) {
      SCOPED_TRACE(c.arguments + " -j " + std::to_string(jobs));
      for (const char* output : {"out", "album", "sheet.png"}) fs::remove_all(path(output));
      RunResult result = runAfter("ulimit -v 100000; ", c.arguments + " -j " + std::to_string(jobs));
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
      EXPECT_TRUE(result.out.size() >= c.lastLine.size() &&
                  result.out.compare(result.out.size() - c.lastLine.size(), c.lastLine.size(), c.lastLine) == 0)
          << result.out;
    }
  }
}

// Between the limit under which the program cannot even be loaded (the
// shell's 127) and the one it needs to work, the first thing it may be
// refused is a thread's stack: it goes on without that thread, never ending
// by an uncaught exception.
TEST_F(KelpHostile, UnderAnyAddressSpaceLimitTheProgramEndsByItself) {
  int ran = 0;
  for (int limit = 4000; limit <= 80000; limit += 2000) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    RunResult result = runAfter("ulimit -v " + std::to_string(limit) + "; ", "--version");
    if (result.status == 0) ++ran;
  }
  EXPECT_GT(ran, 0);
}
#endif

// ---------------------------------------------------------------- Ctrl-C

#ifndef _WIN32
TEST_F(KelpHostile, CtrlCEndsTheProgramWhenTheLoadMakesNoProgressCall) {
  // The stand-in plug-in holds the second picture's load without calling back
  // until the process ends, so the progress callback never gets to answer: the
  // program ends only if it ends itself.
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002_stall.PCD");
  writeBasePicture("disc/IMG0003.PCD");
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all(path("out"));
    StoppedRun run = runAndInterruptOn(
        {program, "convert", path("disc"), "-o", path("out"), "--plugin", stallingPlugin, "-j", jobs}, stallCue);
    ASSERT_TRUE(run.stopped) << run.output;
    EXPECT_EQ(run.status, 130) << run.output;
    EXPECT_FALSE(contains(run.output, "Sanitizer")) << run.output;
    if (std::string(jobs) == "1") {
      // The first picture was done before the second began.
      EXPECT_TRUE(contains(run.output, "kelp: cancelled by Ctrl-C: 2 of 3 pictures not converted\n")) << run.output;
      EXPECT_EQ(filesIn(path("out")), std::vector<std::string>{"IMG0001.png"});
      EXPECT_EQ(readImage(path("out/IMG0001.png"), 3).width, 768);
    } else {
      // The other two may or may not have been written: the count says which.
      std::size_t written = filesIn(path("out")).size();
      EXPECT_TRUE(contains(run.output, "kelp: cancelled by Ctrl-C: " + std::to_string(3 - written) +
                                        " of 3 pictures not converted\n"))
          << run.output;
      for (const std::string& name : filesIn(path("out")))
        EXPECT_EQ(readImage(path("out/" + name), 3).width, 768) << name << " is whole";
    }
  }
}

TEST_F(KelpHostile, CtrlCEndsTheContactSheetWhenTheLoadMakesNoProgressCall) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002_stall.PCD");
  StoppedRun run = runAndInterruptOn(
      {program, "sheet", path("disc"), "-o", path("sheet.png"), "--plugin", stallingPlugin}, stallCue);
  ASSERT_TRUE(run.stopped) << run.output;
  EXPECT_EQ(run.status, 130) << run.output;
  EXPECT_TRUE(contains(run.output, "kelp: cancelled by Ctrl-C: no contact sheet written\n")) << run.output;
  EXPECT_FALSE(fs::exists(path("sheet.png")));
}

TEST_F(KelpHostile, ALongDamagedSectionIsRejectedAndTheLevelBelowSaved) {
  // A real-size picture up to its 4Base section, then a section of one 1-bit
  // code, a sync and a row header padded with zeros to 64 MB: its codes run
  // past every row. Rejecting it once took many seconds; now the picture is
  // saved at Base, the level below, under the hang guard.
  std::vector<std::uint8_t> bytes = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), {});
  constexpr std::size_t fourBaseStart = 388 * 2048;
  ASSERT_GT(bytes.size(), fourBaseStart);
  bytes.resize(fourBaseStart);
  const std::uint8_t section[14] = {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0x00, 0x00};
  bytes.insert(bytes.end(), section, section + sizeof(section));
  std::string picture = writePcd("slow.pcd", bytes);
  fs::resize_file(picture, 64u << 20);
  RunResult result = runAfter(hangGuard, "convert " + picture + " --level 4 -o " + path("slow.png"));
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_TRUE(contains(result.err, "4Base data damaged, saved at 768x512")) << result.err;
  EXPECT_EQ(readImage(path("slow.png"), 3).width, 768);
}
#endif

}  // namespace
