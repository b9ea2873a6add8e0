// Fuzz target 6: the host's escaping of text from outside (file names, disc
// labels, header fields) for the terminal and for JSON. The input is the
// text, any bytes. What goes to a terminal must be well-formed UTF-8 with no
// character a terminal acts on, and escaping it again changes nothing; text
// already fit for a terminal (without a backslash) goes out unchanged. The
// UTF-8 repair changes only what is no UTF-8 and says when it did. A JSON
// string is quoted, holds no control character, and reads back as the
// repaired text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// A description of the first broken rule, or an empty text.
std::string runTextEscaping(const std::uint8_t* data, std::size_t size);

}  // namespace kelp::fuzz
