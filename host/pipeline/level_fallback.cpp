/*
 * Loads a picture, stepping down a level after each failure that failedAsDamaged accepts, until a
 * load ends otherwise or nextLevelBelow returns 0, and hands back the last outcome.
 */
#include "host/pipeline/level_fallback.h"

#include "host/inputs/held_levels.h"
#include "host/pipeline/level_choice.h"

namespace host {

bool failedAsDamaged(const LoadOutcome& outcome) {
  return outcome.result == KELP_BADI && !outcome.stoppedIn && outcome.contractBreach.empty();
}

int nextLevelBelow(const FileInfo& levels, int level) {
  int lower = level == FileInfo::interpolatedLevel ? level - 2 : level - 1;
  for (; lower >= 1; --lower)
    if (levels.levels[static_cast<std::size_t>(lower)].available) return lower;
  return 0;
}

std::string damagedDataName(int level) {
  // 64Base has no data of its own: its failure is the 16Base data's.
  int data = level == FileInfo::interpolatedLevel ? level - 1 : level;
  return std::string(levelName(data)) + " data";
}

FallbackLoad loadLargestThatDecodes(const PluginLibrary& plugin, const PluginInput& input, const FileInfo& levels,
                                    int level, const LoadRequest& first, ProgressListener* listener) {
  FallbackLoad load;
  load.level = level;
  load.outcome = loadPicture(plugin, input, first, listener);
  while (failedAsDamaged(load.outcome)) {
    int lower = nextLevelBelow(levels, load.level);
    if (lower == 0) break;
    // Must be noted before load.level is overwritten with the lower level.
    load.damagedLevel = load.level;
    LoadRequest request = sizeRequestFor(levels, lower);
    // sizeRequestFor sets only the kind and size, so the wanted depth has to be carried over from
    // the first request or the retry would use the default.
    request.wants32Bit = first.wants32Bit;
    load.level = lower;
    load.outcome = loadPicture(plugin, input, request, listener);
  }
  return load;
}

}  // namespace host
