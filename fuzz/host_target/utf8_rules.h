// What text for a person or a program must be, checked apart from the host's
// own code: well-formed UTF-8 (no overlong form, no surrogate, nothing past
// U+10FFFF), and no character that a terminal acts on or that makes a line
// look other than it is (C0 and C1 controls, DEL, U+2028, U+2029, the marks
// that turn the direction of text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelp::fuzz {

// The length of the well-formed character at `at` (its code point in
// `codePoint`), or 0.
std::size_t utf8CharacterAt(const std::string& text, std::size_t at, std::uint32_t& codePoint);

bool actsOnATerminal(std::uint32_t codePoint);

// The UTF-8 of a code point below U+10000 ("\xE2\x80\xAE" for U+202E).
std::string utf8Of(std::uint32_t codePoint);

// Why `text` is not well-formed UTF-8; empty when it is.
std::string utf8Fault(const std::string& text);
// Why `text` may not go to a terminal as it is (not UTF-8, or a character
// that acts on it); empty when it may.
std::string terminalFault(const std::string& text);

}  // namespace kelp::fuzz
