// The kelp program against hostile inputs: names the font cannot draw, paths
// that are no regular files, files too large for the plug-in, loads that do
// not come back when Ctrl-C is pressed and more loads at once than a 32-bit
// process can hold.
#include "tests/support/kelp_cli_fixture.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#endif

namespace {

using namespace kelpcli;

class KelpHostile : public KelpCliFixture {};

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
  EXPECT_EQ(sheet.height, 164);
}

// ---------------------------------------------------------------- file kinds

// A guard against a hang: the run is ended after a minute (status 124).
#ifdef _WIN32
constexpr const char* hangGuard = "";
#else
constexpr const char* hangGuard = "timeout 60 ";
#endif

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
  // Sparse files of zeros: the one just below the limit reaches the plug-in,
  // whose loader finds no picture in it at once.
  struct Case {
    std::uintmax_t size;
    std::vector<const char*> commands;
    std::string message;
  } cases[] = {
      {(std::uintmax_t{1} << 31) - 1, {"convert"}, badPictureMessage},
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

}  // namespace
