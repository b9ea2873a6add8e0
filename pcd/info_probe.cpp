#include "pcd/info_probe.h"

#include "pcd/layout.h"

#include <utility>

namespace pcd {

namespace {

void offerLevelsUpTo(glib::PCDInfo& info, int highestLevel) {
  for (int level = highestLevel + 1; level < levelCount; ++level) info.resolutions[level].available = 0;
  info.width = levelTable[highestLevel].width;
  info.height = levelTable[highestLevel].height;
}

void turnSizes(glib::PCDInfo& info) {
  std::swap(info.width, info.height);
  for (glib::ResolutionEntry& entry : info.resolutions) std::swap(entry.width, entry.height);
}

bool liesOnItsSide(std::uint8_t orientation) { return orientation == 1 || orientation == 3; }

}  // namespace

kelp::ResultCode probeInfo(VStream& stream, glib::PCDInfo& info) {
  std::int32_t position = stream.tell();
  if (!stream.seek(static_cast<std::int32_t>(orientationOffset), VStream::fromStart)) return kelp::BADI;
  // Past the end of the data this is whatever the stream delivers there: 0xFF
  // from a file (so a very short file reads as turned), 0 from memory.
  std::uint8_t orientation = stream.readByte() & 3;
  stream.seek(position, VStream::fromStart);

  std::uint32_t fileSize = stream.size();
  if (fileSize < sizeWithFourBase) {
    offerLevelsUpTo(info, baseLevel);
  } else if (fileSize < sizeWithSixteenBase) {
    offerLevelsUpTo(info, fourBaseLevel);
  } else {
    offerLevelsUpTo(info, sixtyFourBaseLevel);
  }
  if (liesOnItsSide(orientation)) turnSizes(info);
  return kelp::RCOK;
}

}  // namespace pcd
