// The end that Ctrl-C forces on a program that does not end by itself: files
// still being written are removed, finished ones kept, the command's report
// printed, exit status 130; none once the program ends in its own order.
// Each case runs in a child process of its own (a death test).
#include "host/core/interrupt.h"
#include "tests/support/hang_guard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

void makeFile(const std::string& name) { std::ofstream(name, std::ios::binary) << "partial"; }

void pressCtrlC() { std::raise(SIGINT); }

// A load that does not come back: only the forced end ends the process. The
// hang guard's minute is no margin: the forced end comes within a second of
// the press, or at once.
[[noreturn]] void holdOnUntilTheForcedEnd() {
  std::this_thread::sleep_for(testsupport::hangGuard);
  std::exit(9);
}

// Waits until the watchdog, woken by a press, has left the program be.
void waitUntilTheForcedEndIsDeclined() {
  if (!testsupport::waitUntil(host::forcedEndDeclined)) std::exit(9);
}

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    folder = std::string("interrupt_tests.work/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  std::string folder;
};

TEST_F(Interrupt, TheForcedEndRemovesUnfinishedFilesAndPrintsTheReport) {
  const std::string unfinished = folder + "/unfinished.png";
  const std::string finished = folder + "/finished.png";
  const std::string forgotten = folder + "/forgotten.png";
  EXPECT_EXIT(
      {
        host::installInterruptHandler();
        host::CancelReport report([] { std::fprintf(stderr, "kelp: the command's own report\n"); });
        makeFile(unfinished);
        makeFile(finished);
        makeFile(forgotten);
        host::UnfinishedFile beingWritten(unfinished);
        host::UnfinishedFile done(finished);
        done.finish([] { return true; });
        { host::UnfinishedFile givenUp(forgotten); }  // its writer went away: no longer this run's to remove
        pressCtrlC();
        holdOnUntilTheForcedEnd();
      },
      ::testing::ExitedWithCode(130), "kelp: the command's own report");
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_TRUE(fs::exists(finished));
  EXPECT_TRUE(fs::exists(forgotten));
}

TEST_F(Interrupt, WithoutAReportTheForcedEndNamesCtrlC) {
  EXPECT_EXIT(
      {
        host::installInterruptHandler();
        pressCtrlC();
        holdOnUntilTheForcedEnd();
      },
      ::testing::ExitedWithCode(130), "kelp: cancelled by Ctrl-C");
}

TEST_F(Interrupt, ASecondCtrlCForcesTheEndAtOnce) {
  // With no forced end after the first press, only the second one can bring it.
  EXPECT_EXIT(
      {
        host::setGraceAfterInterrupt(std::chrono::milliseconds(-1));
        host::installInterruptHandler();
        pressCtrlC();
        pressCtrlC();
        holdOnUntilTheForcedEnd();
      },
      ::testing::ExitedWithCode(130), "cancelled by Ctrl-C");
}

TEST_F(Interrupt, AProgramThatEndsInOrderIsNotForced) {
  const std::string unfinished = folder + "/unfinished.png";
  EXPECT_EXIT(
      {
        // The second press wakes the watchdog to force the end at once, after
        // the program has begun to end in its own order.
        host::setGraceAfterInterrupt(std::chrono::milliseconds(-1));
        host::installInterruptHandler();
        makeFile(unfinished);
        host::UnfinishedFile beingWritten(unfinished);
        pressCtrlC();
        if (!host::interruptRequested()) std::exit(3);
        host::endInOrder();
        pressCtrlC();
        waitUntilTheForcedEndIsDeclined();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_TRUE(fs::exists(unfinished));
}

}  // namespace
