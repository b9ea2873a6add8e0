// What the four exports of kelp.dll / kelp.so do. plugin/exports.cpp only
// gives them their exported names; these live in the core library so that the
// unit tests reach them with the allocation-failure switch.
//
// None of them lets an exception out: a C++ exception thrown inside the DLL
// cannot unwind through a host built by another compiler, so each catches
// everything after its guards have released what it held, and answers OMEM
// (the containers throw only when they run out of memory).
#pragma once

#include "plugin/calling_convention.h"
#include "plugin/host_records.h"
#include "plugin/pcd_info.h"
#include "plugin/registration.h"
#include "plugin/result_codes.h"

#include <cstdint>

namespace kelp {

using RegisterFilterFunction = FilterEntry*(KELP_CDECL*)(std::uint32_t formatId, std::uint32_t filterFlags,
                                                         std::int32_t third, const char* signaturePattern,
                                                         const char* extension, const char* filterText,
                                                         const char* moduleName);

constexpr char fileDescription[] = "Kodak Photo CD";

// Registers the format and appends the host's entry to `list`; answers the
// list's count, unchanged when the list could not grow.
std::uint32_t getFilterInfo(RegisterFilterFunction registerFilter, FilterList* list) noexcept;
// Stores a new record in *out before anything else (null and OMEM when it
// cannot be allocated); from then on the host owns it, whatever the result.
ResultCode getFileInfo(const char* path, LoadContext* context, glib::PCDInfo** out) noexcept;
ResultCode loadImageData(const char* path, LoadContext* context, SizeRequest* request) noexcept;
ResultCode loadImageThumbnail(const char* path, LoadContext* context) noexcept;

}  // namespace kelp
