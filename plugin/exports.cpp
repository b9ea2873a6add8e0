// The four exports of kelp.dll / kelp.so, by plain name with the cdecl
// convention (plugin/kelp.def, plugin/kelp.map). The work is done in
// plugin/entry_points.cpp.
#include "plugin/calling_convention.h"
#include "plugin/entry_points.h"

#include <cstdint>

extern "C" {

KELP_CDECL std::uint32_t GetFilterInfo(kelp::RegisterFilterFunction registerFilter, kelp::FilterList* list) {
  return kelp::getFilterInfo(registerFilter, list);
}

KELP_CDECL std::uint32_t GetFileInfo(const char* path, kelp::LoadContext* context, glib::PCDInfo** out) {
  return kelp::getFileInfo(path, context, out);
}

KELP_CDECL std::uint32_t LoadImageData(const char* path, kelp::LoadContext* context, kelp::SizeRequest* request) {
  return kelp::loadImageData(path, context, request);
}

KELP_CDECL std::uint32_t LoadImageThumbnail(const char* path, kelp::LoadContext* context) {
  return kelp::loadImageThumbnail(path, context);
}

}  // extern "C"
