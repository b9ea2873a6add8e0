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
#include "plugin/result_codes.h"

#include <cstdint>

namespace kelp {

using RegisterFilterFunction = FilterEntry*(KELP_CDECL*)(std::uint32_t formatId, std::uint32_t filterFlags,
                                                         std::int32_t third, const char* signaturePattern,
                                                         const char* extension, const char* filterText,
                                                         const char* moduleName);

// The format as GetFilterInfo registers it.
namespace registration {
constexpr std::uint32_t formatId = 0x504344;  // "PCD"
constexpr std::uint32_t filterFlags = 0x807;
constexpr std::int32_t third = -1;
// 32 bytes of 0xFF, 2016 bytes of anything, then PCD_IPI: the picture
// signature at byte 2048.
constexpr char signaturePattern[] = "*32" "\xFF" "*2016?PCD_IPI";
constexpr char extension[] = "pcd";
constexpr char filterText[] = "|PCD - Kodak Photo CD|*.pcd";
constexpr char moduleName[] = "kelp";
}  // namespace registration
static_assert(sizeof(registration::signaturePattern) == 18);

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
