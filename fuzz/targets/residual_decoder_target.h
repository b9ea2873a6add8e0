// Fuzz target 2: one residual pass over a section held in a memory stream,
// writing into planes of the real sizes, so that the time goes into the bit
// reader, the tables and the row logic rather than into reading base planes.
//
// Input: byte 0 chooses the pass (below), the rest is the section.
//   bits 0-1  final width: 0 and 3: 3072, 1: 1536, 2: 6144
//   bit 2     the 2048-row pass (ignored at width 1536, which only has the 1024-row pass)
//   bit 3     progress reporting on
//   bits 4-7  the allocation of the pass to fail, counted from 1 (0: none)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// Runs the pass and checks what a caller relies on: the result code, the
// stream position, the single progress report, that nothing is left
// allocated and that no sample outside the pass's rows and columns changed.
// Returns a description of the first fault, or an empty text.
std::string runResidualDecoder(const std::uint8_t* data, std::size_t size);

}  // namespace kelp::fuzz
