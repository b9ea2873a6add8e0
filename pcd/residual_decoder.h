// One Huffman residual pass: reads a 4Base or 16Base section and adds its
// corrections to the planes that the driver has just doubled.
#pragma once

#include "plugin/progress.h"
#include "plugin/result_codes.h"
#include "stream/vstream.h"

#include <cstdint>

namespace pcd {

// One entry of a code table.
struct PCDTable {
  std::int32_t codeLength;  // significant code bits, 1 to 16
  std::uint32_t code;       // left-aligned in bits 31..16, insignificant bits clear
  std::int8_t delta;        // added to the sample when the code is read
  std::uint32_t mask;       // the top codeLength bits set
};
static_assert(sizeof(PCDTable) == 16);

// `stream` stands at the start of the section; `width` is the final picture
// width, which is also the row stride of the planes; `passRows` is 1024 for
// the 4Base pass and 2048 for the 16Base pass. Each plane must hold the
// pass's rows at that stride (passRows rows of luma, passRows / 2 of each
// chroma plane). Returns RCOK, BADI, or OMEM when the block buffer cannot be
// had. Table memory failures throw gen::genlib_out_of_memory after everything
// of the pass is released. On return the stream stands after the last block
// the pass read, which is where the 16Base section is counted from. A pass
// reads at most longestSectionBlocks(width, passRows) blocks; a section that
// has not ended by then is BADI.
kelp::ResultCode decodeResiduals(VStream& stream, std::uint32_t width, std::uint32_t passRows, std::uint8_t* luma,
                                 std::uint8_t* chroma1, std::uint8_t* chroma2, const kelp::ProgressReporter& progress);

// The 2048-byte blocks that the longest section a pass can meet takes to
// read: every row of the pass once, each sample at the longest code.
std::uint32_t longestSectionBlocks(std::uint32_t width, std::uint32_t passRows);

}  // namespace pcd
