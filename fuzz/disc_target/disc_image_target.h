// The disc-image reader's fuzz target body, shared by the fuzzer and the
// replay test. An input is a cue sheet and an image:
//   2 bytes   cue length N, little-endian (0: the image is read on its own)
//   N bytes   cue text; every FILE it names is the image, except a name
//             holding "missing", which is not there
//   the rest  the image's bytes
// The image is opened, its pictures and overview listed and the first few
// read. Returns an empty text, or what went wrong (a broken promise of the
// reader's interface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelp::fuzz {

std::string runDiscImage(const std::uint8_t* data, std::size_t size);

// The input for a cue (empty for none) and an image.
std::vector<std::uint8_t> encodeDiscInput(const std::string& cue, const std::vector<std::uint8_t>& image);

}  // namespace kelp::fuzz
