// The program held to some CPUs (as taskset does) starts a strip helper for
// each of them but its own, whatever the machine has: its threads are counted
// in /proc while a stand-in plug-in holds the second picture's load, after
// the first one's strips were compressed.
#include "tests/support/cpu_affinity.h"
#include "tests/support/hang_guard.h"
#include "tests/support/kelp_cli_fixture.h"

#ifdef __linux__
#include <poll.h>
#include <sched.h>

#include <chrono>

namespace {

using namespace kelpcli;
using testsupport::ownCpus;

class KelpThreads : public KelpCliFixture {};

std::size_t threadsOf(pid_t child) {
  std::error_code error;
  std::size_t threads = 0;
  for (fs::directory_iterator task("/proc/" + std::to_string(child) + "/task", error), end; !error && task != end;
       task.increment(error))
    ++threads;
  return threads;
}

// Starts the program on `cpus` with its standard error in a pipe, waits until
// the stand-in plug-in says it holds a load, and gives back how many threads
// the program has then (0 when it ended first). The program is then ended.
std::size_t threadsWhileHeld(const std::vector<std::string>& arguments, const std::vector<int>& cpus,
                             std::string& printed) {
  // Everything the child needs is made before the fork: it only sets its
  // affinity and its standard error, then becomes the program.
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    if (sched_setaffinity(0, sizeof set, &set) == 0) execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  std::size_t threads = 0;
  char buffer[4096];
  // A program that neither prints the cue nor ends would block a plain read
  // for ever: the pipe is read only once poll says it has bytes, within the
  // hang guard's minute.
  const auto giveUpAt = std::chrono::steady_clock::now() + testsupport::hangGuard;
  pollfd readable{pipeEnds[0], POLLIN, 0};
  while (child > 0 && threads == 0 && std::chrono::steady_clock::now() < giveUpAt) {
    if (poll(&readable, 1, 100) <= 0) continue;
    ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
    if (contains(printed, stallCue)) threads = threadsOf(child);
  }
  close(pipeEnds[0]);
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return threads;
}

TEST_F(KelpThreads, TheEncodersStartOneHelperForEachCpuOfTheProcessButItsOwn) {
  // A Base picture's PNG and TIFF are five strips: up to four helpers.
  writeBasePicture("disc/IMG0001.PCD");
  writeBasePicture("disc/IMG0002_stall.PCD");
  const std::vector<int> own = ownCpus();
  ASSERT_FALSE(own.empty());
  for (std::size_t held : {1u, 2u, 3u}) {
    if (held > own.size()) {
      std::printf("only %zu CPUs here: not held to %zu\n", own.size(), held);
      continue;
    }
    const std::vector<int> cpus(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(held));
    auto threadsFor = [&](const char* format, std::string& printed) {
      fs::remove_all(path("out"));
      return threadsWhileHeld({program, "convert", path("disc"), "-o", path("out"), "--format", format, "--plugin",
                               stallingPlugin, "-j", "1", "--quiet"},
                              cpus, printed);
    };
    // BMP is written whole, on the worker alone: the threads any run has.
    std::string printed;
    const std::size_t alone = threadsFor("bmp", printed);
    ASSERT_GT(alone, 0u) << printed;
    for (const char* format : {"png", "tif"}) {
      SCOPED_TRACE(std::string(format) + " on " + std::to_string(held) + " CPUs");
      printed.clear();
      EXPECT_EQ(threadsFor(format, printed), alone + held - 1) << printed;
      EXPECT_EQ(sortedFileNames(path("out")), std::vector<std::string>{std::string("IMG0001.") + format});
    }
  }
}

}  // namespace
#endif
