// Fuzz target 3: the streams and the information probe. The input is a short
// script of stream operations and the bytes behind the stream:
//   byte 0      stream kind: 0 borrowed view, 1 owning buffer with the default
//               heap, 2 owning buffer with callbacks and no reallocate, 3 file
//               stream opened "rb", 4 file stream opened "r+b" (others: kind % 5)
//   byte 1      script length n
//   bytes 2..   n script bytes: operations with their arguments (see the .cpp)
//   the rest    the stream's bytes (written first into an owning buffer or a file)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// `scratchPath` names a file the file streams may create and overwrite.
// Returns a description of the first broken rule, or an empty text.
std::string runStreamProbe(const std::uint8_t* data, std::size_t size, const char* scratchPath);

}  // namespace kelp::fuzz
