/*
 * Turns the user's wish for a size or level into one level and the request that asks the plug-in
 * for it. chooseLevel settles the level by the kind of wish, then sizeRequestFor expresses it as
 * the delivered width and height. Only a thumbnail wish can return early with a request of its
 * own. Levels index info.levels directly, from 1 to 6.
 */
#include "host/pipeline/level_choice.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace host {

namespace {

constexpr int firstLevel = 1;
constexpr int lastLevel = 6;

bool holds(const FileInfo& info, int level) { return info.levels[static_cast<std::size_t>(level)].available; }

int largestHeldLevel(const FileInfo& info) {
  for (int level = lastLevel; level > firstLevel; --level)
    if (holds(info, level)) return level;
  // Level 1 is returned untested, so a picture that reports no level at all still gets 1.
  return firstLevel;
}

}  // namespace

LoadRequest sizeRequestFor(const FileInfo& info, int level) {
  const ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
  LoadRequest request;
  request.kind = LoadRequest::Kind::Size;
  request.width = entry.width;
  request.height = entry.height;
  return request;
}

int nearestThumbnailLevel(const FileInfo& info, int width, int height, int highestLevel) {
  int chosen = firstLevel;
  long long bestWidthDistance = std::numeric_limits<long long>::max();
  long long bestHeightDistance = std::numeric_limits<long long>::max();
  for (int level = firstLevel; level <= highestLevel; ++level) {
    const ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
    long long landscapeWidth = std::max(entry.width, entry.height);
    long long landscapeHeight = std::min(entry.width, entry.height);
    long long widthDistance = std::llabs(landscapeWidth - width);
    long long heightDistance = std::llabs(landscapeHeight - height);
    // Neither distance may grow, and equal ones let the later level win. Asking 1152 x 768 between
    // 768 x 512 and 1536 x 1024 gives distances of 384 and 256 both times, so the larger is taken.
    if (widthDistance <= bestWidthDistance && heightDistance <= bestHeightDistance) {
      chosen = level;
      bestWidthDistance = widthDistance;
      bestHeightDistance = heightDistance;
    }
  }
  return chosen;
}

LevelChoice chooseLevel(const FileInfo& info, const ResolutionWish& wish) {
  LevelChoice choice;
  switch (wish.resolution) {
    case Resolution::Largest:
      choice.level = info.largestStoredLevel();
      break;
    case Resolution::Level:
      choice.level = wish.level;
      if (!holds(info, choice.level)) {
        // With level 5 wished but not held and 3 the largest stored, the search starts at min(4,
        // 3) = 3 and walks down over gaps.
        choice.level = std::min(wish.level - 1, info.largestStoredLevel());
        while (choice.level > firstLevel && !holds(info, choice.level)) --choice.level;
        choice.smallerThanAsked = true;
      }
      break;
    case Resolution::Size: {
      choice.level = 0;
      for (int level = firstLevel; level <= lastLevel && choice.level == 0; ++level) {
        const ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
        if (holds(info, level) && entry.width >= wish.width && entry.height >= wish.height) choice.level = level;
      }
      if (choice.level == 0) {
        choice.level = largestHeldLevel(info);
        choice.smallerThanAsked = true;
      }
      break;
    }
    case Resolution::LongestSide:
      choice.level = info.largestStoredLevel();
      // The largest stored level stands unless a lower one already reaches wish.width, which
      // carries the longest side here.
      for (int level = firstLevel; level < choice.level; ++level) {
        const ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
        if (holds(info, level) && std::max(entry.width, entry.height) >= wish.width) {
          choice.level = level;
          break;
        }
      }
      break;
    case Resolution::Thumbnail: {
      int held = largestHeldLevel(info);
      choice.level = nearestThumbnailLevel(info, wish.width, wish.height, held);
      // The second call searches all six levels. If it prefers 5 while 4 is the largest held, the
      // answers differ and level 4 is asked for by its size instead.
      if (choice.level == nearestThumbnailLevel(info, wish.width, wish.height, lastLevel)) {
        choice.request.kind = LoadRequest::Kind::Thumbnail;
        choice.request.width = wish.width;
        choice.request.height = wish.height;
        return choice;
      }
      break;
    }
  }
  choice.request = sizeRequestFor(info, choice.level);
  return choice;
}

}  // namespace host
