// kelp info: one line per picture (size on disk, date, largest size as
// delivered, available levels), or one JSON array with --json.
#include "host/commands.h"

#include "host/console.h"
#include "host/file_info.h"
#include "host/input_files.h"
#include "host/result_messages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace host {

namespace {

// "2024-05-01 12:34:56 UTC" from seconds since 1970, by the civil calendar
// (days to year, month, day as in the proleptic Gregorian calendar), so the
// text does not depend on the C run-time's time zone handling.
std::string utcDate(std::uint32_t seconds) {
  // Adding 719468 moves day zero from 1970-01-01 to 0000-03-01. Years then begin in March, so a
  // leap day falls at the end of its year and shifts no month. For 1714566896 seconds, days is
  // 19844 and secondOfDay 45296; after the shift days is 739312.
  std::int64_t days = seconds / 86400;
  std::uint32_t secondOfDay = seconds % 86400;
  days += 719468;
  // An era is 400 years, always 146097 days. Day 739312 lies in era 5, at dayOfEra 8827.
  std::int64_t era = days / 146097;
  std::int64_t dayOfEra = days - era * 146097;
  // The corrections take out the leap days passed so far, so that dividing by 365 gives whole
  // years: (8827 - 6 + 0 - 0) / 365 = 24. The year then began on day 8766, which leaves dayOfYear
  // 61.
  std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0, and 153 is the length of five months from March on. Day 61 gives
  // index 2, which is May, and day 1.
  std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  // Here 24 + 5 * 400 gives 2024.
  int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02u:%02u:%02u UTC", year, month, day, secondOfDay / 3600,
                secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  // The unsigned type matters: where char is signed, bytes of 0x80 and above would be negative,
  // pass the test for control characters and be escaped. As it is, UTF-8 text goes through
  // unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

std::string jsonLevels(const FileInfo& info) {
  std::string levels = "[";
  for (const ResolutionLevel& level : info.levels) {
    if (!level.available) continue;
    // A length of 1 means only the bracket is there, so the first available level gets no comma
    // even when levels before it were skipped.
    if (levels.size() > 1) levels += ", ";
    levels += "{\"level\": " + std::to_string(level.level) + ", \"width\": " + std::to_string(level.width) +
              ", \"height\": " + std::to_string(level.height) + "}";
  }
  return levels + "]";
}

// `reason` says why a picture could not be read before the plug-in saw it.
std::string jsonEntry(const std::string& path, const FileInfoOutcome& outcome, const std::string& reason) {
  std::string entry = "{\"file\": " + jsonString(path) + ", \"result\": " + jsonString(resultName(outcome.result));
  // A failed picture's entry ends here, since its info holds nothing to report. Both forms end
  // with a brace, which runInfo relies on to add the disc.
  if (outcome.result != KELP_RCOK)
    return entry + ", \"error\": " + jsonString(reason.empty() ? resultMessage(outcome.result) : reason) + "}";
  const FileInfo& info = outcome.info;
  return entry + ", \"fileSize\": " + std::to_string(info.fileSize) + ", \"fileTime\": " +
         std::to_string(info.fileTime) + ", \"date\": " + jsonString(utcDate(info.fileTime)) +
         ", \"description\": " + jsonString(info.description) + ", \"width\": " + std::to_string(info.width) +
         ", \"height\": " + std::to_string(info.height) + ", \"levels\": " + jsonLevels(info) + "}";
}

std::string textLine(const std::string& path, const FileInfo& info) {
  return path + ": " + std::to_string(info.fileSize) + " bytes, " + utcDate(info.fileTime) + ", " +
         std::to_string(info.width) + "x" + std::to_string(info.height) + ", levels " + info.levelList();
}

// "disc.cue: Photo CD volume "HOLIDAY", 2 sessions (the directory of session
// 2), 5 pictures, raw Mode 2 sectors", then how it was read.
void printDiscSummary(const DiscSummary& disc) {
  std::string sessions = disc.sessions == 1 ? "1 session" : std::to_string(disc.sessions) + " sessions";
  // The session is named only when the directory read is not that of the last one.
  if (disc.directorySession != disc.sessions)
    sessions += " (the directory of session " + std::to_string(disc.directorySession) + ")";
  writeText(stdout, disc.image + ": Photo CD volume \"" + disc.volumeLabel + "\", " + sessions + ", " +
                        std::to_string(disc.pictureCount) + " picture" + (disc.pictureCount == 1 ? "" : "s") + ", " +
                        disc.framing + "\n");
  for (const std::string& note : disc.notes) writeText(stdout, disc.image + ": " + note + "\n");
}

std::string jsonDisc(const DiscSummary& disc) {
  return "{\"image\": " + jsonString(disc.image) + ", \"volume\": " + jsonString(disc.volumeLabel) +
         ", \"sessions\": " + std::to_string(disc.sessions) + ", \"pictures\": " + std::to_string(disc.pictureCount) +
         "}";
}

// A disc's pictures are consecutive in inputs.files. With firstPicture 3 and pictureCount 2,
// indexes 3 and 4 match. The first comparison keeps the unsigned subtraction from wrapping. A disc
// without pictures never matches, and nullptr means the picture came from no disc.
const DiscSummary* discOf(const InputFiles& inputs, std::size_t picture) {
  for (const DiscSummary& disc : inputs.discs)
    if (picture >= disc.firstPicture && picture - disc.firstPicture < disc.pictureCount) return &disc;
  return nullptr;
}

}  // namespace

int runInfo(const PluginLibrary& plugin, const Options& options) {
  InputFiles inputs = collectInputFiles(options.inputs);
  bool failed = !inputs.problems.empty();
  for (const std::string& problem : inputs.problems) printError(problem);
  if (options.json) writeText(stdout, "[");
  // The loop below prints a summary at a disc's first picture, so discs without pictures would go
  // unmentioned there.
  if (!options.json)
    for (const DiscSummary& disc : inputs.discs)
      if (disc.pictureCount == 0) printDiscSummary(disc);
  for (std::size_t i = 0; i < inputs.files.size(); ++i) {
    const std::string& path = inputs.files[i].name;
    const DiscSummary* disc = discOf(inputs, i);
    if (!options.json && disc != nullptr && disc->firstPicture == i) printDiscSummary(*disc);
    PluginInput input;
    std::string problem;
    FileInfoOutcome outcome;
    if (input.open(inputs.files[i], problem)) {
      outcome = readFileInfo(plugin, input);
      // A picture read into memory has no file time of the plug-in's.
      const std::optional<std::int64_t>& date = inputs.files[i].date;
      // fileTime has 32 unsigned bits; a date outside that range is ignored rather than cut down
      // to a wrong one.
      if (outcome.result == KELP_RCOK && date && *date >= 0 && *date <= UINT32_MAX)
        outcome.info.fileTime = static_cast<std::uint32_t>(*date);
    } else {
      outcome.result = KELP_MISS;
    }
    if (outcome.result != KELP_RCOK) {
      failed = true;
      printError(path + ": " + (problem.empty() ? resultMessage(outcome.result) : problem));
    }
    // A notice counts as a failure for the exit status, yet the picture is still listed.
    if (!input.notice().empty()) {
      failed = true;
      printError(path + ": " + input.notice());
    }
    if (options.json) {
      std::string entry = jsonEntry(path, outcome, problem);
      // Inserting before the last character puts the disc inside the entry's closing brace.
      if (disc != nullptr) entry.insert(entry.size() - 1, ", \"disc\": " + jsonDisc(*disc));
      // The separator goes before each entry but the first, so no comma trails. With no files the
      // output is just [] and a line end.
      writeText(stdout, std::string(i == 0 ? "" : ",") + "\n  " + entry);
    } else if (outcome.result == KELP_RCOK) {
      writeText(stdout, textLine(path, outcome.info) + "\n");
    }
    std::fflush(stdout);
  }
  if (options.json) writeText(stdout, std::string(inputs.files.empty() ? "" : "\n") + "]\n");
  return failed ? exitFailure : exitSuccess;
}

}  // namespace host
