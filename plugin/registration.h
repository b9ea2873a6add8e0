// The format as GetFilterInfo registers it. The values are those of the host
// header, where hosts read them: they are defined there once.
#pragma once

#include "kelp/host.h"

#include <cstdint>

namespace kelp::registration {

constexpr std::uint32_t formatId = KELP_FORMAT_ID;
constexpr std::uint32_t filterFlags = KELP_FILTER_FLAGS;
constexpr std::int32_t third = KELP_FILTER_THIRD;
constexpr char signaturePattern[] = KELP_SIGNATURE_PATTERN;
constexpr char extension[] = KELP_EXTENSION;
constexpr char filterText[] = KELP_FILTER_TEXT;
constexpr char moduleName[] = KELP_MODULE_NAME;

// 32 bytes of 0xFF, 2016 bytes of anything, then PCD_IPI: the picture
// signature at byte 2048. The pattern holds one 0xFF byte, not a text "FF".
static_assert(sizeof(signaturePattern) == 18 && signaturePattern[3] == '\xFF');

}  // namespace kelp::registration
