// Ctrl-C (and on Linux SIGTERM and SIGHUP, on Windows closing the console,
// all answered the same way): the first one asks the running loads to stop (their progress
// callbacks answer "stop" at their next call) and no further file is started.
// The program then normally ends in its own order within moments. If it has
// not done so shortly before a second has passed (a load stuck inside the
// plug-in, which makes no progress call to answer), it is ended all the same:
// the files being written are removed, the command's cancel report printed,
// and the process exits with 130 (128 + the signal's number for SIGTERM and
// SIGHUP, as shells report them). A second Ctrl-C ends it that way at once.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace host {

void installInterruptHandler();
bool interruptRequested();
// What asked the program to stop, for its messages: "Ctrl-C", "SIGTERM"...
const char* interruptCause();
// "cancelled by Ctrl-C", "cancelled by SIGTERM": how every message of a
// cancelled run begins.
std::string cancelledBy();
// The exit status of a cancelled run: 130 after Ctrl-C, 128 + the signal's
// number after another signal.
int cancelledStatus();

// While it lives, an end forced by Ctrl-C prints its report through `print`
// (the command's last line, such as how many pictures were not converted).
// Without one the forced end says "kelp: cancelled by Ctrl-C".
class CancelReport {
 public:
  explicit CancelReport(std::function<void()> print);
  ~CancelReport();
  CancelReport(const CancelReport&) = delete;
  CancelReport& operator=(const CancelReport&) = delete;
};

// A file this run is writing, named as the file system takes it: removed if
// Ctrl-C forces the end before the file is finished, so that no partial file
// is left behind.
class UnfinishedFile {
 public:
  explicit UnfinishedFile(std::string name);
  ~UnfinishedFile();
  UnfinishedFile(const UnfinishedFile&) = delete;
  UnfinishedFile& operator=(const UnfinishedFile&) = delete;

  // Runs the write's last step (the rename to its final name, or the count of
  // what is done) so that a forced end comes wholly before it, removing the
  // file, or after it, leaving the file be; then forgets the file. Returns
  // what the step returned.
  bool finish(const std::function<bool()>& lastStep);

 private:
  std::string name_;
  bool registered_ = false;
};

// From here on the program ends in its own order: Ctrl-C no longer forces the
// end. If a forced end has begun already, this waits for it and never
// returns.
void endInOrder();

// For tests, which wait on states rather than race the clock: the time from
// the first Ctrl-C to the forced end, set before installInterruptHandler (a
// negative time: only a second Ctrl-C forces the end); and whether the
// watchdog, woken to force the end, found the program ending in its own order
// and left it be.
void setGraceAfterInterrupt(std::chrono::milliseconds grace);
bool forcedEndDeclined();

}  // namespace host
