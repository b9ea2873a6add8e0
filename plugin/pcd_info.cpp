/*
 * Builds the host's image record from fixed constants and the level table, and tears it down
 * through a hand-made one-slot table. The constructors pass the table's address down to the base,
 * so destroy and the host enter the same function: it runs the destructors, then frees the memory
 * if the flags ask for it.
 */
#include "plugin/pcd_info.h"

#include "pcd/layout.h"
#include "platform/memory.h"
#include "plugin/registration.h"

#include <new>

namespace glib {

BaseFormatDesc::BaseFormatDesc(const DispatchTable* table)
    : dispatch(table),
      formatId(kelp::registration::formatId),
      hostDefined12(0),
      hostDefined16(0),
      hostDefined20(0),
      hostDefined24(1),
      hostDefined32{0, 0, 0, 0, 0},
      hostDefined52(-1),
      hostDefined56(1),
      hostDefined57(0),
      hostDefined58(0),
      hostDefined60(8),
      hostDefined64(0) {}

ImageInfo::ImageInfo(const DispatchTable* table)
    : BaseFormatDesc(table), description(nullptr), extraText(nullptr), hostDefined80(0), width(0), height(0) {}

ImageInfo::~ImageInfo() {
  platform::release(description);
  platform::release(extraText);
}

const DispatchTable PCDInfo::dispatchTable = {&PCDInfo::deletingDestructor};

PCDInfo::PCDInfo() : ImageInfo(&dispatchTable) {
  for (int level = 0; level < resolutionCount; ++level) {
    ResolutionEntry& entry = resolutions[level];
    entry.level = level;
    // These are starting values, set before any file is looked at; chooseRequestedLevel skips an
    // entry whose flag is 0.
    entry.available = level == pcd::overviewLevel ? 0 : 1;
    entry.width = pcd::levelTable[level].width;
    entry.height = pcd::levelTable[level].height;
  }
}

void KELP_THISCALL PCDInfo::deletingDestructor(BaseFormatDesc* self, std::uint32_t flags) noexcept {
  PCDInfo* info = static_cast<PCDInfo*>(self);
  info->~PCDInfo();
  // Must come last, because the destructor still reads the two text pointers from this memory.
  // Without bit 0 the storage stays with the caller.
  if ((flags & freeMemoryFlag) != 0) platform::release(info);
}

void destroy(PCDInfo* info, std::uint32_t flags) noexcept {
  if (info == nullptr) return;
  info->dispatch->deletingDestructor(info, flags);
}

}  // namespace glib
