// Progress on stderr: a bar redrawn in place for a terminal, one plain line per
// phase otherwise, nothing with --quiet. Loads on several threads share one
// display; every line the program prints while a bar may stand goes through it.
#pragma once

#include "host/picture_loader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace host {

class ProgressDisplay {
 public:
  enum class Mode { Bar, Lines, Quiet };
  // Bar when stderr is a terminal, Lines otherwise, Quiet when asked.
  static Mode chooseMode(bool quiet);

  ProgressDisplay(Mode mode, std::size_t fileCount);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // A report of file `fileNumber` (counted from 1): `current` -1 starts a
  // phase, -2 ends it, anything else is how far it has come of `total`.
  void report(std::size_t fileNumber, const std::string& name, const std::string& phase, std::int32_t current,
              std::uint32_t total);
  // Prints a whole line on `stream`, first taking away a bar that stands.
  void printLine(std::FILE* stream, const std::string& text);

 private:
  void clearBar();

  Mode mode_;
  std::size_t fileCount_;
  std::mutex mutex_;
  std::size_t barLength_ = 0;  // characters of the bar on screen, 0 for none
};

// Feeds one file's load into the display and answers "stop" once Ctrl-C has
// been pressed.
class FileProgress : public ProgressListener {
 public:
  FileProgress(ProgressDisplay& display, std::size_t fileNumber, std::string name)
      : display_(display), fileNumber_(fileNumber), name_(std::move(name)) {}
  bool onProgress(const char* phase, std::int32_t current, std::uint32_t total) override;

 private:
  ProgressDisplay& display_;
  std::size_t fileNumber_;
  std::string name_;
};

// Percent done of a report: 0 at the start, 100 at the end.
int progressPercent(std::int32_t current, std::uint32_t total);

}  // namespace host
