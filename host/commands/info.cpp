// kelp info: one line per picture (size on disk, date, largest size as
// delivered, available levels), or one JSON array with --json.
#include "host/commands/commands.h"

#include "host/commands/picture_report.h"
#include "host/display/problem_printer.h"
#include "host/core/console.h"
#include "host/core/interrupt.h"
#include "host/inputs/held_levels.h"
#include "host/inputs/input_files.h"
#include "host/inputs/picture_recognition.h"
#include "host/pipeline/decode_job.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/level_fallback.h"
#include "host/plugin/file_info.h"
#include "host/plugin/result_messages.h"

#include <cstdio>
#include <string>
#include <vector>

namespace host {

namespace {

// The size `kelp convert` gives without options: the largest level stored.
const ResolutionLevel& largestStored(const FileInfo& info) {
  return info.levels[static_cast<std::size_t>(info.largestStoredLevel())];
}

std::string jsonLevel(int level, std::int32_t width, std::int32_t height, bool interpolated) {
  return "{\"level\": " + std::to_string(level) + ", \"width\": " + std::to_string(width) +
         ", \"height\": " + std::to_string(height) + ", \"interpolated\": " + (interpolated ? "true" : "false") + "}";
}

std::string jsonLevels(const FileInfo& info) {
  std::string levels = "[";
  for (const ResolutionLevel& level : info.levels) {
    if (!level.available) continue;
    if (levels.size() > 1) levels += ", ";
    levels += jsonLevel(level.level, level.width, level.height, level.level == FileInfo::interpolatedLevel);
  }
  return levels + "]";
}

// An overview file's pictures, as delivered: turned like the file says.
void overviewSize(const FileInfo& info, std::int32_t& width, std::int32_t& height) {
  width = info.portrait() ? overviewHeight : overviewWidth;
  height = info.portrait() ? overviewWidth : overviewHeight;
}

const char* kindName(PictureKind kind) {
  switch (kind) {
    case PictureKind::Picture: return "picture";
    case PictureKind::Overview: return "overview";
    case PictureKind::Stranger: return "other";
    case PictureKind::Unreadable: break;
  }
  return "unreadable";
}

struct InfoEntry {
  Recognition recognition;
  FileInfoOutcome outcome;  // its levels those that decode
  Problem problem;          // none when the entry is good
  std::string notice;       // what reading the picture met ("read through 2 bad sectors")
  std::string damage;       // what its own data lacks ("cut short: ...", "16Base data damaged")
  bool unchecked = false;   // no memory to decode its largest level: `damage` says so
  PictureFacts facts;       // what its header records, and its date

  // What a person is told of a good entry's damage; empty for none.
  std::string damageText() const {
    if (notice.empty() || damage.empty()) return notice + damage;
    return notice + "; " + damage;
  }
};

// What became of the entry, in a word for scripts (the plug-in's result
// codes are its own, never shown): the problem's (statusWord), or "damaged"
// for a picture read through damage or whose data is damaged.
const char* statusName(const InfoEntry& entry) {
  if (!entry.problem && entry.unchecked) return statusWord(ProblemKind::OutOfMemory);
  if (!entry.problem && !entry.damageText().empty()) return statusWord(ProblemKind::Damaged);
  return statusWord(entry.problem.kind);
}

// The picture's date: its scan time, its disc's or its file's.
std::uint32_t pictureTime(const InfoEntry& entry) {
  const std::optional<std::int64_t>& seconds = entry.facts.date.seconds;
  if (seconds && *seconds >= 0 && *seconds <= UINT32_MAX) return static_cast<std::uint32_t>(*seconds);
  return entry.outcome.info.fileTime;
}

std::string jsonPictureMembers(const InfoEntry& entry) {
  PictureDate date = entry.facts.date;
  if (!date.seconds) date = PictureDate{entry.outcome.info.fileTime, DateOrigin::FileTime};
  return jsonDateMembers(date) +
         ", \"picture\": " + (entry.facts.information ? pictureJson(*entry.facts.information) : std::string("null"));
}

// "file" names the picture as every message does ("disc.cue:
// PHOTO_CD/IMAGES/IMG0001.PCD" inside a disc image); "image" and "path" give
// the two parts apart. Names and texts that are not UTF-8 have each stray
// byte replaced by U+FFFD, and then "notUtf8" says so.
std::string jsonEntry(const PictureSource& source, const InfoEntry& entry) {
  const FileInfoOutcome& outcome = entry.outcome;
  bool replaced = false;
  std::string json = "{\"file\": " + jsonString(source.name, &replaced);
  if (source.onDisc)
    json += ", \"image\": " + jsonString(source.onDisc->image, &replaced) +
            ", \"path\": " + jsonString(source.onDisc->path, &replaced);
  json += ", \"kind\": " + jsonString(kindName(entry.recognition.kind)) +
          ", \"status\": " + jsonString(statusName(entry)) +
          ", \"message\": " + jsonString(entry.problem ? entry.problem.text : entry.damageText(), &replaced);
  const auto closed = [&replaced](std::string members) {
    return members + (replaced ? ", \"notUtf8\": true}" : "}");
  };
  if (entry.problem) return closed(json + ", \"error\": " + jsonString(entry.problem.text, &replaced));
  const FileInfo& info = outcome.info;
  json += ", \"fileSize\": " + std::to_string(info.fileSize) + ", \"fileTime\": " + std::to_string(info.fileTime) +
          jsonPictureMembers(entry) + ", \"description\": " + jsonString(info.description, &replaced);
  if (entry.recognition.kind == PictureKind::Overview) {
    std::int32_t width = 0, height = 0;
    overviewSize(info, width, height);
    return closed(json + ", \"width\": " + std::to_string(width) + ", \"height\": " + std::to_string(height) +
                  ", \"pictures\": " + std::to_string(entry.recognition.overviewPictures) + ", \"levels\": [" +
                  jsonLevel(0, width, height, false) + "]");
  }
  const ResolutionLevel& largest = largestStored(info);
  HeldLevels held = heldLevels(info, entry.recognition.fileSize, entry.recognition.attributes);
  return closed(json + ", \"width\": " + std::to_string(largest.width) + ", \"height\": " +
                std::to_string(largest.height) + ", \"levels\": " + jsonLevels(info) +
                ", \"recordedLevel\": " + std::to_string(held.recorded) + ", \"heldLevel\": " +
                std::to_string(held.held) + ", \"cutShort\": " + (held.cutShort() ? "true" : "false"));
}

std::string textLine(const std::string& path, const InfoEntry& entry) {
  const FileInfo& info = entry.outcome.info;
  std::string line = path + ": " + std::to_string(info.fileSize) + " bytes, " + utcDateText(pictureTime(entry)) + ", ";
  if (entry.recognition.kind == PictureKind::Overview) {
    std::int32_t width = 0, height = 0;
    overviewSize(info, width, height);
    std::uint32_t count = entry.recognition.overviewPictures;
    return line + "overview file of " + std::to_string(count) + " picture" + (count == 1 ? "" : "s") + ", " +
           std::to_string(width) + "x" + std::to_string(height) + " each";
  }
  HeldLevels held = heldLevels(info, entry.recognition.fileSize, entry.recognition.attributes);
  // A header alone: no level would load, so none is listed.
  if (held.holdsNoPictureData()) return line + entry.damage;
  const ResolutionLevel& largest = largestStored(info);
  line += std::to_string(largest.width) + "x" + std::to_string(largest.height) + ", levels " + info.levelList();
  const ResolutionLevel& enlarged = info.levels[FileInfo::interpolatedLevel];
  if (enlarged.available)
    line += " (" + std::to_string(enlarged.width) + "x" + std::to_string(enlarged.height) + " interpolated)";
  if (!entry.damage.empty()) line += ", " + entry.damage;
  return line;
}

// The line under a picture's, and with --details every field of its header.
std::vector<std::string> scanLines(const InfoEntry& entry, bool details) {
  if (entry.recognition.kind != PictureKind::Picture) return {};
  std::vector<std::string> lines{"  " + scanLine(entry.facts)};
  if (details && entry.facts.information)
    for (const std::string& line : detailLines(*entry.facts.information)) lines.push_back("    " + line);
  return lines;
}

// Answers "stop" once Ctrl-C has been pressed.
class StopOnInterrupt : public ProgressListener {
 public:
  bool onProgress(LoadPhase, std::int32_t, std::uint32_t) override { return !interruptRequested(); }
};

// The 4Base and 16Base sections lie where the passes before them end, so a
// file's size cannot tell whether it holds them whole: only their decode
// can. The largest level stored is loaded as convert loads it, down to the
// largest level that decodes, and the levels above that one are taken off
// `info`. The damage found, or nothing (nor after Ctrl-C); a load that
// found no memory leaves the levels unchecked, which `unchecked` tells.
std::string damageOfResidualLevels(const PluginLibrary& plugin, const PluginInput& input, FileInfo& info,
                                   bool& unchecked) {
  constexpr int fourBase = 4;
  const int largest = info.largestStoredLevel();
  if (largest < fourBase) return "";
  StopOnInterrupt listener;
  FallbackLoad load = loadLargestThatDecodes(plugin, input, info, largest, sizeRequestFor(info, largest), &listener);
  if (load.outcome.result == KELP_OMEM) {
    unchecked = true;
    return "no memory to decode " + std::string(levelName(load.level)) + ", so whether it decodes is not known";
  }
  if (load.damagedLevel == 0 || load.outcome.result != KELP_RCOK) return "";
  for (std::size_t level = static_cast<std::size_t>(load.level) + 1; level < info.levels.size(); ++level)
    info.levels[level].available = false;
  return damagedDataName(load.damagedLevel) + " damaged";
}

// What the picture's own data lacks: cut short by its size, or a residual
// section that does not decode.
std::string damageOf(const PluginLibrary& plugin, const PluginInput& input, InfoEntry& entry) {
  if (entry.recognition.kind != PictureKind::Picture) return "";
  FileInfo& info = entry.outcome.info;
  HeldLevels held = heldLevels(info, entry.recognition.fileSize, entry.recognition.attributes);
  if (held.holdsNoPictureData()) return noPictureDataText;
  if (held.cutShort()) return held.note();
  return damageOfResidualLevels(plugin, input, info, entry.unchecked);
}

InfoEntry inspect(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const PictureSource& source) {
  InfoEntry entry;
  PluginInput input;
  std::string error;
  if (!input.open(source, error)) {
    entry.recognition.kind = PictureKind::Unreadable;
    entry.outcome.result = KELP_MISS;
    entry.problem = {ProblemKind::Unreadable, source.name, error};
    return entry;
  }
  entry.notice = input.notice();
  entry.recognition = recogniser.recognise(input);
  if (entry.recognition.kind == PictureKind::Unreadable) {
    entry.outcome.result = KELP_MISS;
    entry.problem = {ProblemKind::Unreadable, source.name, entry.recognition.problem};
    return entry;
  }
  if (entry.recognition.kind == PictureKind::Stranger) {
    // What the plug-in would answer, had it been asked.
    entry.outcome.result = KELP_BADI;
    entry.problem = {ProblemKind::NotAPicture, source.name, entry.recognition.problem};
    return entry;
  }
  entry.outcome = readFileInfo(plugin, input);
  // A picture read into memory has no file time of the plug-in's.
  const std::optional<std::int64_t>& date = source.date;
  if (entry.outcome.result == KELP_RCOK && date && *date >= 0 && *date <= UINT32_MAX)
    entry.outcome.info.fileTime = static_cast<std::uint32_t>(*date);
  if (entry.outcome.result != KELP_RCOK) {
    entry.problem = refusedProblem(source.name, entry.outcome.result, entry.recognition);
    return entry;
  }
  entry.facts = readPictureFacts(source, input);
  entry.damage = damageOf(plugin, input, entry);
  return entry;
}

// "disc.cue: Photo CD volume "HOLIDAY", 2 sessions (the directory of session
// 2), 5 pictures, raw Mode 2 sectors". How the sessions were found is no
// warning: only damage (a session the disc points to that cannot be read) is
// printed, among the problems.
void printDiscSummary(const DiscSummary& disc) {
  if (disc.kind == DiscSummary::Kind::Folders) {
    writeLine(stdout, disc.image + ": Photo CD volume \"" + disc.volumeLabel + "\" (a disc's folders), " +
                          std::to_string(disc.pictureCount) + " picture" + (disc.pictureCount == 1 ? "" : "s"));
    return;
  }
  std::string sessions = disc.sessions == 1 ? "1 session" : std::to_string(disc.sessions) + " sessions";
  if (disc.directorySession != disc.sessions)
    sessions += " (the directory of session " + std::to_string(disc.directorySession) + ")";
  writeLine(stdout, disc.image + ": Photo CD volume \"" + disc.volumeLabel + "\", " + sessions + ", " +
                        std::to_string(disc.pictureCount) + " picture" + (disc.pictureCount == 1 ? "" : "s") + ", " +
                        disc.framing);
}

std::string jsonDisc(const DiscSummary& disc) {
  bool replaced = false;
  const auto closed = [&replaced](std::string members) {
    return members + (replaced ? ", \"notUtf8\": true}" : "}");
  };
  if (disc.kind == DiscSummary::Kind::Folders)
    return closed("{\"folder\": " + jsonString(disc.image, &replaced) +
                  ", \"volume\": " + jsonString(disc.volumeLabel, &replaced) +
                  ", \"pictures\": " + std::to_string(disc.pictureCount));
  std::string notes;
  for (const std::string& note : disc.notes) notes += (notes.empty() ? "" : ", ") + jsonString(note, &replaced);
  return closed("{\"image\": " + jsonString(disc.image, &replaced) +
                ", \"volume\": " + jsonString(disc.volumeLabel, &replaced) +
                ", \"sessions\": " + std::to_string(disc.sessions) +
                ", \"directorySession\": " + std::to_string(disc.directorySession) +
                ", \"framing\": " + jsonString(disc.framing, &replaced) + ", \"notes\": [" + notes + "]" +
                ", \"pictures\": " + std::to_string(disc.pictureCount));
}

// The disc a picture is on; a folder of pictures found inside a folder is no
// disc.
const DiscSummary* discOf(const InputFiles& inputs, std::size_t picture) {
  for (const DiscSummary& disc : inputs.discs)
    if (disc.kind != DiscSummary::Kind::PictureFolder && picture >= disc.firstPicture &&
        picture - disc.firstPicture < disc.pictureCount)
      return &disc;
  return nullptr;
}

}  // namespace

int runInfo(const PluginLibrary& plugin, const Options& options) {
  InputFiles inputs = collectInputFiles(options.inputs);
  bool failed = !inputs.problems.empty();
  for (const Problem& problem : inputs.problems) printProblem(problem);
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  if (options.json) writeText(stdout, "[");
  if (!options.json)
    for (const DiscSummary& disc : inputs.discs)
      if (disc.pictureCount == 0 && disc.kind != DiscSummary::Kind::PictureFolder) printDiscSummary(disc);
  for (std::size_t i = 0; i < inputs.files.size(); ++i) {
    const std::string& path = inputs.files[i].name;
    const DiscSummary* disc = discOf(inputs, i);
    if (!options.json && disc != nullptr && disc->firstPicture == i) printDiscSummary(*disc);
    InfoEntry entry = inspect(plugin, *recogniser, inputs.files[i]);
    if (entry.problem) {
      failed = true;
      printProblem(entry.problem);
    }
    // The same damage fails the same way on a loose file and on a disc.
    const std::string damage = entry.problem ? entry.notice : entry.damageText();
    if (!damage.empty()) {
      failed = true;
      printProblem({entry.unchecked ? ProblemKind::OutOfMemory : ProblemKind::Damaged, path, damage});
    }
    if (options.json) {
      std::string json = jsonEntry(inputs.files[i], entry);
      if (disc != nullptr) json.insert(json.size() - 1, ", \"disc\": " + jsonDisc(*disc));
      writeText(stdout, std::string(i == 0 ? "" : ",") + "\n  " + json);
    } else if (!entry.problem) {
      writeLine(stdout, textLine(path, entry));
      for (const std::string& line : scanLines(entry, options.details)) writeLine(stdout, line);
    }
    std::fflush(stdout);
    if (interruptRequested()) break;
  }
  if (options.json) writeText(stdout, std::string(inputs.files.empty() ? "" : "\n") + "]\n");
  if (interruptRequested()) {
    printProblem({ProblemKind::Cancelled, "", cancelledBy()});
    return cancelledStatus();
  }
  return failed ? exitFailure : exitSuccess;
}

}  // namespace host
