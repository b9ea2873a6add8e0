/*
 * Draws the progress of pictures loading on several threads and prints the program's lines between
 * redraws. FileProgress passes each step to report, which stores it in inWork_ and redraws. Text
 * goes through printFor or printLine, and what order_ lets out is printed once the bar is cleared.
 * These entry points take mutex_, and the private methods rely on it being held, so a private
 * method must not call back into them. shownBar_, barLines_ and barLength_ describe what is on
 * screen and have to change with it.
 */
#include "host/display/progress_display.h"

#include "host/core/console.h"
#include "host/core/interrupt.h"
#include "host/core/text_escaping.h"

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>

namespace host {

namespace {

constexpr std::size_t barCells = 24;
constexpr std::size_t longestName = 28;
// The time left is guessed only once the run has shown its pace.
constexpr double secondsBeforeEstimate = 3.0;
constexpr std::size_t narrowestTerminal = 40;
// Pictures beyond this many in work are counted, not shown.
constexpr std::size_t mostPictureLines = 16;

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

// Columns of the terminal; 80 when it does not say.
std::size_t terminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  // dwSize is the whole scroll buffer, so the width comes from the visible window: columns 0 to 79
  // give 80.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) && info.dwSize.X > 0)
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#else
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

// Whether the terminal on stderr takes ANSI cursor movement: every terminal
// on Linux; on Windows a console that accepts virtual terminal processing.
bool terminalMovesCursor() {
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return true;
#endif
}

std::string bar(double fraction) {
  // Cut down, not rounded: 0.4 of 24 cells is 9.6 and fills 9, so the bar is full only at 1.
  std::size_t filled = static_cast<std::size_t>(fraction * barCells);
  if (filled > barCells) filled = barCells;
  return "[" + std::string(filled, '#') + std::string(barCells - filled, '.') + "]";
}

// Columns a line takes: one per UTF-8 character.
std::size_t columnsOf(const std::string& line) {
  std::size_t columns = 0;
  for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
  return columns;
}

// The line cut to `room` columns at a character boundary.
std::string cutToColumns(const std::string& line, std::size_t room) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Continuation bytes are passed over before the room is checked, so the last character that
    // fits keeps all its bytes.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (columns == room) return line.substr(0, i);
    ++columns;
  }
  return line;
}

std::string shortened(const std::string& name) {
  if (name.size() <= longestName) return name;
  // Three bytes go to the dots: a name of 40 bytes is kept from byte 40 - 25 = 15 on.
  std::size_t start = name.size() - (longestName - 3);
  // Whole characters only: a UTF-8 sequence is not cut at a continuation byte.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) ++start;
  return "..." + name.substr(start);
}

std::string counter(std::size_t fileNumber, std::size_t fileCount) {
  return "[" + std::to_string(fileNumber) + "/" + std::to_string(fileCount) + "]";
}

// How far one picture has come, from its phase: reading the planes is most of
// a load, the colour conversion and the writing the rest.
double pictureFraction(LoadPhase phase, int percent) {
  // The phases join without a gap: reading ends at 0.6, conversion at 0.85, writing at 1. Writing
  // at 40% gives 0.85 + 0.15 * 0.4 = 0.91.
  double within = percent / 100.0;
  switch (phase) {
    case LoadPhase::Reading: return 0.6 * within;
    case LoadPhase::ConvertingColours: return 0.6 + 0.25 * within;
    case LoadPhase::Writing: return 0.85 + 0.15 * within;
    case LoadPhase::Other: break;
  }
  return 0;
}

}  // namespace

int progressPercent(std::int32_t current, std::uint32_t total) {
  // Tested before the other negative values, which count as 0; the end of a phase is 100 even with
  // a total of 0.
  if (current == -2) return 100;
  if (current < 0 || total == 0) return 0;
  // Widened before multiplying, since 50,000,000 * 100 no longer fits in 32 bits.
  std::uint64_t percent = static_cast<std::uint64_t>(current) * 100 / total;
  return percent > 100 ? 100 : static_cast<int>(percent);
}

std::string durationText(double seconds) {
  // Rounded up, so 41.2 seconds read 0:42, and 0:00 appears only for zero or less.
  long long whole = seconds < 0 ? 0 : static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

ProgressDisplay::Mode ProgressDisplay::chooseMode(bool quiet) {
  if (quiet) return Mode::Quiet;
  return stderrIsTerminal() ? Mode::Bar : Mode::Lines;
}

ProgressDisplay::ProgressDisplay(Mode mode, std::size_t fileCount)
    : mode_(mode), fileCount_(fileCount), start_(std::chrono::steady_clock::now()) {
  // Asking also switches a Windows console to virtual terminal processing, so it is done only
  // where a bar will be drawn.
  if (mode_ == Mode::Bar) cursorMoves_ = terminalMovesCursor();
}

// Each FileProgress calls this display from its own destructor, so they must all be gone before
// this runs. clearBar is still needed after print, which leaves the bar standing when no line was
// held.
ProgressDisplay::~ProgressDisplay() {
  std::lock_guard<std::mutex> lock(mutex_);
  print(order_.takeAll());
  clearBar();
}

void ProgressDisplay::report(std::size_t fileNumber, const std::string& name, LoadPhase phase,
                             std::int32_t current, std::uint32_t total) {
  // mode_ does not change after construction, so it can be read without the lock.
  if (mode_ != Mode::Bar) return;
  std::lock_guard<std::mutex> lock(mutex_);
  InWork& picture = inWork_[fileNumber];
  picture.name = terminalText(name);
  picture.phase = phase;
  picture.percent = progressPercent(current, total);
  drawBar();
}

void ProgressDisplay::fileDone(std::size_t fileNumber) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counting the picture as done and taking it out of inWork_ happen under one lock, so
  // fractionDone never sees it in both.
  ++done_;
  print(order_.finish(fileNumber));
  if (inWork_.erase(fileNumber) != 0 && mode_ == Mode::Bar) drawBar();
}

double ProgressDisplay::fractionDone() const {
  if (fileCount_ == 0) return 1;
  double sum = static_cast<double>(done_);
  // With 3 of 10 done and one picture read to 40%, the sum is 3.24 and the fraction 0.324.
  for (const auto& entry : inWork_) sum += pictureFraction(entry.second.phase, entry.second.percent);
  double fraction = sum / static_cast<double>(fileCount_);
  return fraction > 1 ? 1 : fraction;
}

std::string ProgressDisplay::summaryLine() const {
  double fraction = fractionDone();
  std::string line = bar(fraction) + " " + std::to_string(done_) + " of " + std::to_string(fileCount_) + " done";
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The rest is taken to go at the pace so far: 30 seconds for a quarter leaves 30 * 0.75 / 0.25 =
  // 90, shown as 1:30. A fraction of 0 would divide by zero.
  if (elapsed >= secondsBeforeEstimate && fraction > 0 && fraction < 1)
    line += ", " + durationText(elapsed * (1 - fraction) / fraction) + " left";
  return line;
}

std::vector<std::string> ProgressDisplay::blockLines() const {
  std::vector<std::string> lines;
  if (fileCount_ > 1) lines.push_back(summaryLine());
  std::size_t shown = 0;
  for (const auto& entry : inWork_) {
    // 17 pictures are all shown, since a line for one more takes as much room as the picture
    // itself; 18 give 16 lines and "and 2 more".
    if (shown == mostPictureLines && inWork_.size() > mostPictureLines + 1) {
      lines.push_back("and " + std::to_string(inWork_.size() - shown) + " more");
      break;
    }
    const InWork& picture = entry.second;
    lines.push_back(counter(entry.first, fileCount_) + " " + shortened(picture.name) + " " + phaseLabel(picture.phase) + " " +
                    bar(picture.percent / 100.0) + " " + std::to_string(picture.percent) + "%");
    ++shown;
  }
  return lines;
}

std::string ProgressDisplay::oneLine() const {
  std::string line = fileCount_ > 1 ? summaryLine() : "";
  for (const auto& entry : inWork_) {
    const InWork& picture = entry.second;
    if (!line.empty()) line += " | ";
    line += shortened(picture.name) + " " + phaseLabel(picture.phase) + " " + std::to_string(picture.percent) + "%";
  }
  return line;
}

void ProgressDisplay::drawBar() {
  // One column stays free, so that the cursor never wraps to the next line.
  std::size_t room = std::max(terminalWidth(), narrowestTerminal) - 1;
  auto fit = [room](const std::string& line) { return cutToColumns(line, room); };
  if (!cursorMoves_) {
    std::string line = fit(oneLine());
    if (line == shownBar_) return;
    shownBar_ = line;
    // Padding over a longer previous line takes its tail away without
    // control sequences.
    std::size_t length = columnsOf(line);
    if (length < barLength_) line += std::string(barLength_ - length, ' ');
    writeText(stderr, "\r" + line);
    std::fflush(stderr);
    // Keeps the widest line drawn since the last clear, so that the padding above and clearBar's
    // blanks reach its end.
    barLength_ = std::max(length, barLength_);
    return;
  }
  std::vector<std::string> lines = blockLines();
  std::string block;
  // Each line is cut before its clearing sequence is added, so the sequence is neither counted nor
  // cut. No newline follows the last line: the cursor stays on it, and moving up by barLines_ - 1
  // depends on that.
  for (std::size_t i = 0; i < lines.size(); ++i) block += (i == 0 ? "" : "\n") + fit(lines[i]) + "\x1b[K";
  if (block == shownBar_) return;
  // Back to the block's first line, then each line over the old one; what the
  // old block had below the new one is cleared.
  std::string moves = barLines_ > 1 ? "\x1b[" + std::to_string(barLines_ - 1) + "A" : "";
  writeText(stderr, moves + "\r" + block + "\x1b[J");
  std::fflush(stderr);
  // In a run of one picture the block is empty once that picture is done; the write has then
  // cleared the old one, and shownBar_ is empty again.
  shownBar_ = block;
  barLines_ = lines.size();
}

void ProgressDisplay::print(const std::vector<PictureLine>& lines) {
  if (lines.empty()) return;
  // The bar is not drawn again here; that is left to fileDone or the next report.
  clearBar();
  for (const PictureLine& line : lines) {
    writeLine(line.stream, line.text);
    // Lines may alternate between stdout and stderr; flushing each one keeps their order on a
    // shared terminal.
    std::fflush(line.stream);
  }
}

void ProgressDisplay::printFor(std::size_t fileNumber, std::FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  print(order_.add(fileNumber, {stream, text}));
}

void ProgressDisplay::printLine(std::FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // takeAll empties only the held lines. Which pictures are finished stays known, so later lines
  // about pictures still wait their turn.
  std::vector<PictureLine> lines = order_.takeAll();
  lines.push_back({stream, text});
  print(lines);
}

void ProgressDisplay::clearBar() {
  // No bar is ever drawn outside Bar mode, so this also keeps control sequences out of a pipe or
  // log file.
  if (shownBar_.empty()) return;
  if (cursorMoves_) {
    std::string moves = barLines_ > 1 ? "\x1b[" + std::to_string(barLines_ - 1) + "A" : "";
    writeText(stderr, moves + "\r\x1b[J");
  } else {
    writeText(stderr, "\r" + std::string(barLength_, ' ') + "\r");
  }
  std::fflush(stderr);
  barLength_ = 0;
  barLines_ = 0;
  shownBar_.clear();
}

bool FileProgress::onProgress(LoadPhase phase, std::int32_t current, std::uint32_t total) {
  display_.report(fileNumber_, name_, phase, current, total);
  return !interruptRequested();
}

void FileProgress::beginWriting() { display_.report(fileNumber_, name_, LoadPhase::Writing, -1, 0); }

void FileProgress::onRowsWritten(std::int32_t rowsDone, std::int32_t rowsTotal) {
  // A negative count would be read by progressPercent as a start or end mark, and a negative total
  // would turn into a huge unsigned one.
  if (rowsDone < 0 || rowsTotal <= 0) return;
  display_.report(fileNumber_, name_, LoadPhase::Writing, rowsDone, static_cast<std::uint32_t>(rowsTotal));
}

void FileProgress::endWriting() { display_.report(fileNumber_, name_, LoadPhase::Writing, -2, 0); }

}  // namespace host
