/*
 * Calls the plug-in's GetFileInfo and turns its record into values the host can keep. readFileInfo
 * zeroes a context, lets the input fill it, and copies the record while a guard still holds it.
 * The methods of FileInfo then work on the copied levels alone.
 */
#include "host/plugin/file_info.h"

#include <cstring>

namespace host {

namespace {

// Owns a record from GetFileInfo until the end of the scope.
struct PCDInfoGuard {
  KelpPCDInfo* info = nullptr;
  ~PCDInfoGuard() { kelpDestroyPCDInfo(info); }
};

FileInfo copyFileInfo(const KelpPCDInfo& record) {
  FileInfo info;
  info.fileSize = record.fileSize;
  info.fileTime = record.fileTime;
  // A std::string must not be assigned from a null pointer, so a missing description stays empty.
  if (record.description != nullptr) info.description = record.description;
  info.width = record.width;
  info.height = record.height;
  for (std::size_t i = 0; i < info.levels.size(); ++i) {
    const KelpResolutionEntry& entry = record.resolutions[i];
    info.levels[i] = {entry.level, entry.available != 0, entry.width, entry.height};
  }
  return info;
}

}  // namespace

int FileInfo::largestStoredLevel() const {
  for (int level = 5; level >= 1; --level)
    if (levels[static_cast<std::size_t>(level)].available) return level;
  // Reached when none of levels 1 to 5 is available.
  return 3;
}

std::string FileInfo::levelList() const {
  std::string list;
  for (std::size_t level = 0; level < levels.size(); ++level) {
    if (!levels[level].available) continue;
    // Finds the end of an unbroken run, and the outer loop goes on behind it. Levels 0, 1 and 3
    // give "0-1 3".
    std::size_t last = level;
    while (last + 1 < levels.size() && levels[last + 1].available) ++last;
    if (!list.empty()) list += ' ';
    list += std::to_string(level);
    if (last > level) list += "-" + std::to_string(last);
    level = last;
  }
  return list.empty() ? "none" : list;
}

FileInfoOutcome readFileInfo(const PluginLibrary& plugin, const PluginInput& input) {
  KelpLoadContext context;
  std::memset(&context, 0, sizeof(context));
  input.fillContext(context);
  PCDInfoGuard record;
  FileInfoOutcome outcome;
  outcome.result = plugin.getFileInfo(input.path(), &context, &record.info);
  // Success without a record becomes out of memory, so the copy below never dereferences null.
  if (outcome.result == KELP_RCOK && record.info == nullptr) outcome.result = KELP_OMEM;
  if (outcome.result == KELP_RCOK) outcome.info = copyFileInfo(*record.info);
  return outcome;
}

}  // namespace host
