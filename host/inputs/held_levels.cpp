/*
 * Judges from a picture file's size which level its data can reach, and sets that against the
 * level its header records and the level the plug-in offers, so that a shortfall can be told in
 * words.
 */
#include "host/inputs/held_levels.h"

#include <algorithm>

namespace host {

namespace {

// Where the data of Base/16, Base/4 and Base ends: each is W x H x 3/2 bytes
// from its sector (4, 23 and 96).
constexpr std::uint64_t lowLevelDataEnd[] = {0, 8192 + 36864, 47104 + 147456, 196608 + 589824};

constexpr const char* levelNames[] = {"overview", "Base/16", "Base/4", "Base", "4Base", "16Base", "64Base"};

}  // namespace

const char* levelName(int level) { return levelNames[level < 0 || level > 6 ? 0 : level]; }

int recordedLargestLevel(std::uint8_t attributes) {
  switch ((attributes >> 2) & 0x3) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 5;
    default: return 0;
  }
}

int largestLevelHeld(std::uint64_t fileSize, int offered) {
  // The first limit the size falls short of decides: 100000 bytes pass 45056 but not 194560, so
  // the answer is level 1, or `offered` if that is lower.
  for (int level = 1; level <= 3; ++level)
    if (fileSize < lowLevelDataEnd[level]) return std::min(level - 1, offered);
  return offered;
}

HeldLevels heldLevels(const FileInfo& info, std::uint64_t fileSize, std::optional<std::uint8_t> attributes) {
  HeldLevels levels;
  levels.offered = info.largestStoredLevel();
  levels.held = largestLevelHeld(fileSize, levels.offered);
  // Without the attribute byte `recorded` stays 0, and only `offered` can then show the file to be
  // cut short.
  if (attributes) levels.recorded = recordedLargestLevel(*attributes);
  return levels;
}

std::string HeldLevels::note() const {
  if (!cutShort()) return "";
  std::string note = "cut short: ";
  if (recorded > held) note += std::string("its header records ") + levelName(recorded) + ", ";
  return note + "the file holds " + (held == 0 ? std::string("no picture data") : std::string(levelName(held)));
}

}  // namespace host
