// The one guard against a hang for the tests that wait on a state: a wait
// gives up, and a child still running is killed, a minute after it began.
// The minute is no margin that a slow machine could use up: whatever is
// waited for comes within a second or two, or never.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#endif

namespace testsupport {

constexpr std::chrono::seconds hangGuard{60};

// Waits until `done()` holds, looking again every millisecond; false when it
// still does not hold once the guard's minute has passed.
template <typename Condition>
bool waitUntil(Condition done) {
  const auto giveUpAt = std::chrono::steady_clock::now() + hangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= giveUpAt) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Put before a shell command: it is ended with status 124 once the minute
// has passed (nothing where no timeout program is known).
inline std::string hangGuardPrefix() {
#ifdef _WIN32
  return "";
#else
  return "timeout " + std::to_string(hangGuard.count()) + " ";
#endif
}

#ifndef _WIN32
// Whether the child has ended, without taking its status (waitForEnd still
// can).
inline bool hasEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// Waits for the child's end and gives its raw wait status; a child still
// running once the minute has passed is killed (SIGKILL), which its status
// then shows.
inline int waitForEnd(pid_t child) {
  int raw = 0;
  pid_t ended = 0;
  waitUntil([&] {
    ended = waitpid(child, &raw, WNOHANG);
    return ended != 0;
  });
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &raw, 0);
  }
  return raw;
}
#endif

}  // namespace testsupport
