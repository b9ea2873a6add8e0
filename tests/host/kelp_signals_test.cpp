// SIGTERM and SIGHUP (`kill`, `timeout`, a closed terminal) end a run the way
// Ctrl-C does: no partial or temporary file is left, the cancel report names
// what stopped the run, and the exit status is the shell's 128 + the signal.
// A run killed outright (SIGKILL) cannot clean up; the next run writing the
// same names removes what it left.
#include "tests/support/kelp_cli_fixture.h"

#ifndef _WIN32
namespace {

using namespace kelpcli;

class KelpSignals : public KelpCliFixture {};

std::vector<std::string> temporaryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (contains(name, ".kelp-")) names.push_back(name);
  }
  return names;
}

void sendTerminate(pid_t child, int&) { kill(child, SIGTERM); }

// Closing the terminal hangs it up: the system sends SIGHUP to the program
// that holds it, as when a terminal window is closed.
void closeTerminal(pid_t, int& master) {
  close(master);
  master = -1;
}

TEST_F(KelpSignals, ATerminationOrAClosedTerminalEndsAStalledLoadAsCtrlCDoes) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002_stall.PCD");
  writeBasePicture("disc/IMG0003.PCD");
  struct Case {
    const char* name;
    void (*stop)(pid_t, int&);
    int status;
    const char* report;  // empty where the terminal is gone and nothing can be read
  };
  const Case cases[] = {
      {"SIGTERM", sendTerminate, 128 + SIGTERM, "kelp: cancelled by SIGTERM: 2 of 3 pictures not converted"},
      {"closed terminal", closeTerminal, 128 + SIGHUP, ""},
  };
  for (const Case& signalCase : cases) {
    SCOPED_TRACE(signalCase.name);
    fs::remove_all(path("out"));
    StoppedRun run = runAndStopOn(
        {program, "convert", path("disc"), "-o", path("out"), "--plugin", stallingPlugin, "-j", "1"}, stallCue,
        ErrorsTo::Terminal, signalCase.stop);
    ASSERT_TRUE(run.stopped) << run.output;
    EXPECT_EQ(run.status, signalCase.status) << run.output;
    EXPECT_FALSE(contains(run.output, "Sanitizer")) << run.output;
    if (*signalCase.report != '\0') {
      EXPECT_TRUE(contains(run.output, signalCase.report)) << run.output;
    }
    // The first picture was done before the stalled one began; nothing else.
    EXPECT_EQ(sortedFileNames(path("out")), std::vector<std::string>{"IMG0001.png"});
  }
}

// Every command that loads pictures names the signal in its cancel report,
// not Ctrl-C.
TEST_F(KelpSignals, EveryCommandsCancelReportNamesTheSignal) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002_stall.PCD");
  writeBasePicture("disc/IMG0003.PCD");
  struct Case {
    std::vector<std::string> arguments;
    const char* report;
  };
  const Case cases[] = {
      {{"album", path("disc"), "-o", path("album"), "-j", "1"},
       "kelp: cancelled by SIGTERM: 2 of 3 pictures not done, the album's pages not made anew"},
      {{"sheet", path("disc"), "-o", path("sheet.png"), "-j", "1"}, "kelp: cancelled by SIGTERM"},
      {{"thumbnail", path("disc/IMG0002_stall.PCD"), path("thumb.png")}, "kelp: cancelled by SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    arguments.insert(arguments.end(), {"--plugin", stallingPlugin});
    StoppedRun run = runAndStopOn(arguments, stallCue, ErrorsTo::Terminal, sendTerminate);
    ASSERT_TRUE(run.stopped) << run.output;
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
    EXPECT_TRUE(contains(run.output, c.report)) << run.output;
    EXPECT_FALSE(contains(run.output, "Ctrl-C")) << run.output;
  }
}

std::vector<std::string> bigWrite(const std::string& picture, const std::string& output) {
  return {program, "convert", picture, "--level", "6", "--depth", "32", "--compression", "best", "-o", output};
}

TEST_F(KelpSignals, ATerminationWhileWritingLeavesNoTemporaryFile) {
  std::string picture = writeSixteenBasePicture("big.pcd");
  fs::create_directories(path("out"));
  int status = runAndSignalWhileWriting(bigWrite(picture, path("out")), path("out"), SIGTERM);
  ASSERT_NE(status, -2) << "the write was over before its temporary file was seen";
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(sortedFileNames(path("out")).empty()) << "neither the picture nor its temporary file";
}

TEST_F(KelpSignals, TheNextRunRemovesWhatAKilledRunLeftAndKeepsALiveRunsFiles) {
  std::string picture = writeSixteenBasePicture("big.pcd");
  fs::create_directories(path("out"));
  int status = runAndSignalWhileWriting(bigWrite(picture, path("out")), path("out"), SIGKILL);
  ASSERT_NE(status, -2) << "the write was over before its temporary file was seen";
  EXPECT_EQ(status, -1) << "ended by the signal";
  std::vector<std::string> left = temporaryFilesIn(path("out"));
  ASSERT_EQ(left.size(), 1u) << "a killed run cannot remove its temporary file";
  // A temporary file of a run that is still going (this test's own process)
  // is not the next run's to remove.
  const std::string live = ".big.png.kelp-" + std::to_string(getpid()) + "-0-0.tmp";
  std::ofstream(path("out/" + live)) << "still being written";

  RunResult result = run("convert " + picture + " --level 1 -o " + path("out"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readImage(path("out/big.png"), 3).width, 192);
  EXPECT_EQ(temporaryFilesIn(path("out")), std::vector<std::string>{live});
}

// A process number that no process holds: a child's, once it has ended.
pid_t endedProcessNumber() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(KelpSignals, OneRunRemovesTheLeftoversOfEveryFileItWritesIntoAFolder) {
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002.PCD");
  writeBasePicture("disc/IMG0003.PCD");
  fs::create_directories(path("out"));
  const std::string dead = std::to_string(endedProcessNumber());
  // Left by killed runs: two of the files this run writes (the folder is
  // listed before the first of them), and one of a file it does not write.
  for (const char* name : {"IMG0002.png", "IMG0003.png", "IMG0009.png"})
    std::ofstream(path("out/." + std::string(name) + ".kelp-" + dead + "-0-0.tmp")) << "left by a killed run";

  RunResult result = run("convert " + path("disc") + " --level 1 -j 2 -o " + path("out"));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(temporaryFilesIn(path("out")), std::vector<std::string>{".IMG0009.png.kelp-" + dead + "-0-0.tmp"});
  EXPECT_EQ(sortedFileNames(path("out")).size(), 4u) << "three pictures and the other file's leftover";
}

}  // namespace
#endif
