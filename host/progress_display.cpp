/*
 * Shows how far loads have come, as a bar redrawn in place or as plain lines. A load reports to
 * its FileProgress, which passes the numbers to the shared ProgressDisplay and answers whether to
 * go on. One mutex covers both the writing and the remembered bar length, so reports from several
 * threads do not mix.
 */
#include "host/progress_display.h"

#include "host/console.h"
#include "host/interrupt.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace host {

namespace {

constexpr std::size_t barCells = 24;
constexpr std::size_t longestName = 28;

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

std::string shortened(const std::string& name) {
  if (name.size() <= longestName) return name;
  // The three dots count towards the 28 bytes, so at most the last 25 bytes of the name remain.
  std::size_t start = name.size() - (longestName - 3);
  // Whole characters only: a UTF-8 sequence is not cut at a continuation byte.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
  return "..." + name.substr(start);
}

std::string counter(std::size_t fileNumber, std::size_t fileCount) {
  return "[" + std::to_string(fileNumber) + "/" + std::to_string(fileCount) + "]";
}

}  // namespace

int progressPercent(std::int32_t current, std::uint32_t total) {
  // The end mark gives 100 even when the total is 0. Other negative values give 0, and so does a
  // zero total, which would otherwise be a divisor.
  if (current == -2) return 100;
  if (current < 0 || total == 0) return 0;
  // Widened first, since 50000000 * 100 no longer fits in 32 bits.
  std::uint64_t percent = static_cast<std::uint64_t>(current) * 100 / total;
  // The cap also protects report, where more than 24 filled cells would make the count of empty
  // ones wrap around.
  return percent > 100 ? 100 : static_cast<int>(percent);
}

ProgressDisplay::Mode ProgressDisplay::chooseMode(bool quiet) {
  if (quiet) return Mode::Quiet;
  return stderrIsTerminal() ? Mode::Bar : Mode::Lines;
}

ProgressDisplay::ProgressDisplay(Mode mode, std::size_t fileCount) : mode_(mode), fileCount_(fileCount) {}

ProgressDisplay::~ProgressDisplay() {
  std::lock_guard<std::mutex> lock(mutex_);
  clearBar();
}

void ProgressDisplay::report(std::size_t fileNumber, const std::string& name, const std::string& phase,
                             std::int32_t current, std::uint32_t total) {
  if (mode_ == Mode::Quiet) return;
  std::lock_guard<std::mutex> lock(mutex_);
  std::string head = counter(fileNumber, fileCount_) + " " + shortened(name) + " " + phase;
  if (mode_ == Mode::Lines) {
    // Only the start of a phase prints a line; later reports would flood a log.
    if (current == -1) writeText(stderr, head + "\n");
    std::fflush(stderr);
    return;
  }
  int percent = progressPercent(current, total);
  // Rounded down, so 99 percent fills 23 of the 24 cells and the bar is full only at 100.
  std::size_t filled = static_cast<std::size_t>(percent) * barCells / 100;
  std::string bar = head + " [" + std::string(filled, '#') + std::string(barCells - filled, '.') + "] " +
                    std::to_string(percent) + "%";
  // Padding over a longer previous bar takes its tail away without terminal
  // control sequences, which old Windows consoles do not know.
  std::size_t length = bar.size();
  if (length < barLength_) bar += std::string(barLength_ - length, ' ');
  writeText(stderr, "\r" + bar);
  std::fflush(stderr);
  // Keeps the greatest length since the last clearing, so that clearBar blanks every column
  // written.
  barLength_ = length > barLength_ ? length : barLength_;
}

void ProgressDisplay::printLine(std::FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clearBar();
  writeText(stream, text + "\n");
  std::fflush(stream);
}

// The caller must hold the mutex. A length of 0 means no bar stands, which is always so outside
// Bar mode.
void ProgressDisplay::clearBar() {
  if (barLength_ == 0) return;
  writeText(stderr, "\r" + std::string(barLength_, ' ') + "\r");
  std::fflush(stderr);
  barLength_ = 0;
}

bool FileProgress::onProgress(const char* phase, std::int32_t current, std::uint32_t total) {
  display_.report(fileNumber_, name_, phase, current, total);
  return !interruptRequested();
}

}  // namespace host
