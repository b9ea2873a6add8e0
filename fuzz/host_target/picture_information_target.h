// Fuzz target 5: the host's reader of a picture's information sector. The
// input is the sector's bytes as a file holds them from byte 2048 (any
// length; the reader takes 2048 of them). Besides ending without a fault,
// every reading must keep the reader's promises: nothing without the
// signature or the whole sector, every text valid UTF-8 with no control
// character and no space at either end, the same fields from the file's
// start as from the sector alone and whatever follows the sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// A description of the first broken promise, or an empty text.
std::string runPictureInformation(const std::uint8_t* data, std::size_t size);

}  // namespace kelp::fuzz
