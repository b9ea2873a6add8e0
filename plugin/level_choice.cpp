/*
 * Picks a resolution level by comparing sizes, either those in the probed record or those in the
 * fixed level table. Neither path can fail: each starts from a default level and departs from it
 * only when a level fits better.
 */
#include "plugin/level_choice.h"

#include "pcd/layout.h"

#include <cstdint>
#include <cstdlib>

namespace kelp {

std::uint32_t chooseRequestedLevel(const glib::PCDInfo& info, SizeRequest* request) {
  if (request == nullptr) return pcd::baseLevel;
  if (request->width <= 0 && request->height <= 0) {
    const glib::ResolutionEntry& base = info.resolutions[pcd::baseLevel];
    request->width = base.width;
    request->height = base.height;
    return pcd::baseLevel;
  }
  // A side of 0 or less sets no demand here. With available entries of 384 by 256 and 768 by 512,
  // a request for 400 by 0 skips the first on width alone and takes the second.
  for (const glib::ResolutionEntry& entry : info.resolutions) {
    if (entry.available != 0 && entry.width >= request->width && entry.height >= request->height) {
      request->width = entry.width;
      request->height = entry.height;
      return static_cast<std::uint32_t>(entry.level);
    }
  }
  return pcd::baseLevel;
}

namespace {

// Exact distance: the host's sizes are any 32-bit values, and a 32-bit
// difference could overflow.
std::int64_t distance(std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b); }

}  // namespace

std::uint32_t chooseThumbnailLevel(const LoadContext& context) {
  std::uint32_t chosen = 1;
  if (context.hasThumbSize == 0) return chosen;
  std::int64_t bestWidthDistance = INT32_MAX;
  std::int64_t bestHeightDistance = INT32_MAX;
  for (int level = 1; level < pcd::levelCount; ++level) {
    std::int64_t widthDistance = distance(pcd::levelTable[level].width, context.thumbWidth);
    std::int64_t heightDistance = distance(pcd::levelTable[level].height, context.thumbHeight);
    // Both sides must be no worse than the best so far, so a gain in width cannot pay for a loss
    // in height. If neighbouring levels measure 192 by 128 and 384 by 256, a 288 by 192 thumbnail
    // is 96 and 64 away from both, and `<=` moves on to the later one.
    if (widthDistance <= bestWidthDistance && heightDistance <= bestHeightDistance) {
      chosen = static_cast<std::uint32_t>(level);
      bestWidthDistance = widthDistance;
      bestHeightDistance = heightDistance;
    }
  }
  return chosen;
}

}  // namespace kelp
