// Progress on stderr: a block redrawn in place for a terminal, nothing of the
// steps otherwise (a pipe or a log file gets the one line each picture ends
// with), nothing with --quiet. Loads on several threads share one display;
// every line the program prints while the block may stand goes through it,
// and the lines about pictures come out in the pictures' order.
//
// The block shows the whole run, then every picture in work on a line of its
// own (a single picture's run shows only that line):
//   [#########...............] 3 of 10 done, 0:42 left
//   IMG0004.PCD reading [##########..............] 40%
//   IMG0005.PCD writing [##################......] 75%
// The time left is an estimate from the run so far, shown once the run has
// gone on for a few seconds. A console that knows no cursor movement (an old
// Windows console) gets the same on one line, redrawn in place.
#pragma once

#include "host/core/load_phase.h"
#include "host/display/input_order.h"
#include "host/pipeline/picture_loader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace host {

class ProgressDisplay {
 public:
  enum class Mode { Bar, Lines, Quiet };
  // Bar when stderr is a terminal, Lines otherwise, Quiet when asked.
  // Lines shows no steps: only the lines printed through printFor and
  // printLine.
  static Mode chooseMode(bool quiet);

  ProgressDisplay(Mode mode, std::size_t fileCount);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // A report of file `fileNumber` (counted from 1): `current` -1 starts a
  // phase, -2 ends it, anything else is how far it has come of `total`.
  void report(std::size_t fileNumber, const std::string& name, LoadPhase phase, std::int32_t current,
              std::uint32_t total);
  // The file is finished, whichever way: it leaves the pictures in work, and
  // the lines of later files held for it go out.
  void fileDone(std::size_t fileNumber);
  // Prints a whole line about file `fileNumber` on `stream` once every file
  // before it is finished, first taking away a bar that stands.
  void printFor(std::size_t fileNumber, std::FILE* stream, const std::string& text);
  // Prints a whole line about the run at once: after every line still held
  // (a run that ends early), first taking away a bar that stands.
  void printLine(std::FILE* stream, const std::string& text);

 private:
  struct InWork {
    std::string name;
    LoadPhase phase = LoadPhase::Reading;
    int percent = 0;
  };

  void print(const std::vector<PictureLine>& lines);

  void drawBar();
  std::vector<std::string> blockLines() const;
  std::string oneLine() const;
  std::string summaryLine() const;
  double fractionDone() const;
  void clearBar();

  Mode mode_;
  std::size_t fileCount_;
  std::mutex mutex_;
  std::map<std::size_t, InWork> inWork_;  // by file number, so in order
  std::size_t done_ = 0;
  LinesInInputOrder order_;
  std::chrono::steady_clock::time_point start_;
  bool cursorMoves_ = false;   // the terminal takes ANSI cursor movement
  std::string shownBar_;       // what is on screen, empty for nothing
  std::size_t barLines_ = 0;   // lines of the block on screen
  std::size_t barLength_ = 0;  // characters of the one-line form on screen
};

// Feeds one file's load and its writing into the display and answers "stop"
// once Ctrl-C has been pressed. The file leaves the display when this ends.
class FileProgress : public ProgressListener {
 public:
  FileProgress(ProgressDisplay& display, std::size_t fileNumber, std::string name)
      : display_(display), fileNumber_(fileNumber), name_(std::move(name)) {}
  ~FileProgress() override { display_.fileDone(fileNumber_); }
  FileProgress(const FileProgress&) = delete;
  FileProgress& operator=(const FileProgress&) = delete;

  bool onProgress(LoadPhase phase, std::int32_t current, std::uint32_t total) override;
  // The writing phase: begun before the writer starts, ended after it, with
  // the writer's reports of rows written (WritePolicy::progress) in between.
  void beginWriting();
  void onRowsWritten(std::int32_t rowsDone, std::int32_t rowsTotal);
  void endWriting();
  // A line about this file (ProgressDisplay::printFor).
  void printLine(std::FILE* stream, const std::string& text) { display_.printFor(fileNumber_, stream, text); }

 private:
  ProgressDisplay& display_;
  std::size_t fileNumber_;
  std::string name_;
};

// Percent done of a report: 0 at the start, 100 at the end.
int progressPercent(std::int32_t current, std::uint32_t total);

// "0:42", "12:05", "1:02:03".
std::string durationText(double seconds);

}  // namespace host
