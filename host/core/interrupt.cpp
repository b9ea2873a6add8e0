#include "host/core/interrupt.h"

#include "host/core/console.h"
#include "host/core/exit_status.h"
#include "host/core/file_system.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// The forced end comes this long after the first Ctrl-C, leaving the rest of
// the second for removing files, printing and exiting.
std::chrono::milliseconds graceAfterInterrupt{800};
std::atomic<bool> forcedEndWasDeclined{false};

std::atomic<bool> interrupted{false};
std::atomic<int> presses{0};
// The signal that asked first: SIGINT for Ctrl-C, or SIGTERM and SIGHUP
// (`kill`, `timeout`, a closed terminal), which are answered the same way.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

// Everything the forced end reads or does is held under this lock; the forced
// end takes it and never gives it back.
std::mutex endLock;
bool endedInOrder = false;
std::function<void()> cancelReport;  // empty when the command has none
std::vector<std::string> unfinishedFiles;

// The handler wakes the watchdog thread through a semaphore (Windows runs the
// handler on a thread of its own) or a pipe (the one wake-up a POSIX signal
// handler may safely give). Both count the presses, so that a second press
// that comes before the watchdog has woken to the first is not lost.
#ifdef _WIN32
HANDLE pressEvent = nullptr;

void wakeWatchdog() { ReleaseSemaphore(pressEvent, 1, nullptr); }

bool openWakeChannel() {
  pressEvent = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
  return pressEvent != nullptr;
}

// True when a press came within `timeout` (for ever when it is negative).
bool waitForPress(std::chrono::milliseconds timeout) {
  DWORD wait = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
  return WaitForSingleObject(pressEvent, wait) == WAIT_OBJECT_0;
}
#else
int wakePipe[2] = {-1, -1};

void wakeWatchdog() {
  char press = 1;
  ssize_t ignored = write(wakePipe[1], &press, 1);
  (void)ignored;  // a full pipe has woken the watchdog already
}

bool openWakeChannel() {
  if (pipe(wakePipe) != 0) return false;
  fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
  fcntl(wakePipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(wakePipe[1], F_SETFD, FD_CLOEXEC);
  return true;
}

bool waitForPress(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int wait = -1;
    if (timeout.count() >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd readEnd{wakePipe[0], POLLIN, 0};
    int ready = poll(&readEnd, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char press = 0;
    ssize_t got = 0;
    do {
      got = read(wakePipe[0], &press, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1;
  }
}
#endif

// Every stop request goes through here, whichever way it arrived.
void requestStop(int signalNumber) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signalNumber);
  presses.fetch_add(1);
  interrupted.store(true);
  wakeWatchdog();
}

#ifdef _WIN32
extern "C" void onInterrupt(int) {
  int press = presses.load() + 1;
  requestStop(SIGINT);
  // A third Ctrl-C ends the program the system's way, whatever it is doing.
  std::signal(SIGINT, press == 1 ? onInterrupt : SIG_DFL);
}

// Closing the console window, logging off or shutting down: Windows ends the
// process once this handler returns (or some seconds later), so it asks for
// the same end as Ctrl-C and then waits for the program to make it.
BOOL WINAPI onConsoleClose(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  requestStop(SIGTERM);
  Sleep(INFINITE);
  return TRUE;
}

void installStopHandlers() {
  std::signal(SIGINT, onInterrupt);
  SetConsoleCtrlHandler(onConsoleClose, TRUE);
}
#else
extern "C" void onStopSignal(int signalNumber) {
  // A third request ends the program the system's way, whatever it is doing.
  if (presses.load() >= 1) std::signal(signalNumber, SIG_DFL);
  requestStop(signalNumber);
}

void installStopHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}
#endif

void removeUnfinishedFiles() {
  for (const std::string& name : unfinishedFiles) {
    std::error_code error;
    if (std::filesystem::is_regular_file(pathFromUtf8(name), error)) removeFile(name);
  }
}

void forceEnd() {
  endLock.lock();  // held until the process is gone
  if (endedInOrder) {
    forcedEndWasDeclined.store(true);
    endLock.unlock();
    return;
  }
  removeUnfinishedFiles();
  if (cancelReport)
    cancelReport();
  else
    printError(cancelledBy());
  std::fflush(nullptr);
  std::_Exit(cancelledStatus());
}

void watch() {
  // Should the wait itself fail, there is no watchdog rather than a false alarm.
  if (!waitForPress(std::chrono::milliseconds(-1)) || !interrupted.load()) return;
  waitForPress(graceAfterInterrupt);  // a second press cuts it short
  forceEnd();
}

}  // namespace

void installInterruptHandler() {
  if (openWakeChannel()) {
    // A thread cannot start under a tight address-space limit (its stack is
    // mapped whole): the run goes on without the watchdog, and a Ctrl-C still
    // stops it where the work checks for one.
    try {
      std::thread(watch).detach();
    } catch (const std::system_error&) {
    }
  }
  installStopHandlers();
}

bool interruptRequested() { return interrupted.load(); }

const char* interruptCause() {
  switch (firstSignal.load()) {
#ifndef _WIN32
    case SIGHUP: return "SIGHUP (the terminal was closed)";
#endif
    case SIGTERM: return "SIGTERM";
    default: return "Ctrl-C";
  }
}

std::string cancelledBy() { return std::string("cancelled by ") + interruptCause(); }

int cancelledStatus() {
  int signalNumber = firstSignal.load();
  return signalNumber == 0 || signalNumber == SIGINT ? exitCancelled : 128 + signalNumber;
}

void setGraceAfterInterrupt(std::chrono::milliseconds grace) { graceAfterInterrupt = grace; }

bool forcedEndDeclined() { return forcedEndWasDeclined.load(); }

CancelReport::CancelReport(std::function<void()> print) {
  std::lock_guard<std::mutex> lock(endLock);
  cancelReport = std::move(print);
}

CancelReport::~CancelReport() {
  std::lock_guard<std::mutex> lock(endLock);
  cancelReport = nullptr;
}

UnfinishedFile::UnfinishedFile(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(endLock);
  unfinishedFiles.push_back(name_);
  registered_ = true;
}

UnfinishedFile::~UnfinishedFile() {
  if (!registered_) return;
  std::lock_guard<std::mutex> lock(endLock);
  for (auto file = unfinishedFiles.begin(); file != unfinishedFiles.end(); ++file) {
    if (*file == name_) {
      unfinishedFiles.erase(file);
      break;
    }
  }
}

bool UnfinishedFile::finish(const std::function<bool()>& lastStep) {
  std::lock_guard<std::mutex> lock(endLock);
  bool done = lastStep();
  for (auto file = unfinishedFiles.begin(); file != unfinishedFiles.end(); ++file) {
    if (*file == name_) {
      unfinishedFiles.erase(file);
      break;
    }
  }
  registered_ = false;
  return done;
}

void endInOrder() {
  std::lock_guard<std::mutex> lock(endLock);
  endedInOrder = true;
}

}  // namespace host
