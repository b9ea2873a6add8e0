// The four exports of kelp.dll / kelp.so.
#include "plugin/calling_convention.h"
#include "plugin/host_records.h"

#include <cstdint>

extern "C" {

// Placeholders until the plug-in interface lands.
KELP_CDECL std::uint32_t GetFilterInfo(void*, kelp::FilterList* list) { return list ? list->count : 0; }
KELP_CDECL std::uint32_t GetFileInfo(const char*, kelp::LoadContext*, void**) { return 0; }
KELP_CDECL std::uint32_t LoadImageData(const char*, kelp::LoadContext*, kelp::SizeRequest*) { return 0; }
KELP_CDECL std::uint32_t LoadImageThumbnail(const char*, kelp::LoadContext*) { return 0; }
}
