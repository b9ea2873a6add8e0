// One residual section (4Base or 16Base): the deltas that turn the decoder's
// prediction into the target, as a table block and row records.
#pragma once

#include "tools/pcd_writer/pcd_writer.h"

#include <cstdint>
#include <vector>

namespace pcdwriter {

struct ResidualSection {
  std::vector<std::uint8_t> bytes;  // whole 2048-byte blocks: exactly those the decoder reads
  std::uint32_t blocks = 0;
  YccPicture decoded;  // the prediction with the deltas applied and clamped
};

// `prediction` and `target` have the pass size (1536 x 1024 or 3072 x 2048);
// `tableCount` is 1 or 3; unused block bytes are `padding`.
ResidualSection encodeResidualSection(const YccPicture& prediction, const YccPicture& target, std::uint32_t tableCount,
                                      const SectionOptions& options, std::uint8_t padding);

// The 2048-byte blocks the decoder reads from a section whose end row header
// starts (with its sync pattern) at bit `endSync`. The decoder starts with
// 32 bits that are not from the file, fetches a byte whenever fewer than 25
// valid bits remain and stops right after taking the 16 bits of the sync
// pattern's end and the end row number.
std::uint32_t blocksRead(std::uint64_t endSync);

}  // namespace pcdwriter
