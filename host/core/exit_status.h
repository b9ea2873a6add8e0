// The exit statuses of `kelp`: 0 all done, 1 a file (or the plug-in) failed,
// 2 bad arguments, 130 cancelled by Ctrl-C.
#pragma once

namespace host {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitCancelled = 130;

// What each status means, as `kelp --help` and the manual page say it.
struct ExitStatusEntry {
  int code;
  const char* meaning;
};

constexpr ExitStatusEntry exitStatusTable[] = {
    {exitSuccess, "all done"},
    {exitFailure, "a file failed or was saved smaller"},
    {exitUsage, "bad arguments"},
    {exitCancelled, "cancelled"},
};

}  // namespace host
