/*
 * Decodes UTF-8 strictly and builds two checks on it, one for well-formed text and one that also
 * refuses characters a terminal acts on. Both walk the text by the length utf8CharacterAt returns,
 * where 0 means a fault. terminalFault runs utf8Fault first, because a length of 0 in its own walk
 * would never advance. utf8Of goes the other way, from code point to bytes.
 */
#include "fuzz/host_target/utf8_rules.h"

namespace kelp::fuzz {

// at must lie inside the text. When 0 is returned, codePoint holds nothing usable.
std::size_t utf8CharacterAt(const std::string& text, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // Leads 0x80 to 0xC1 get 0: continuation bytes, and two leads that could only start overlong
  // forms.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three, 0x07 for four.
  codePoint = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (byte(at + i) & 0x3F);
  }
  // Indexed by length, to refuse overlong forms: E0 80 80 decodes to 0, below the 0x800 that three
  // bytes need.
  const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// Covers the C0 and C1 controls, DEL, the line and paragraph separators and the marks that change
// text direction.
bool actsOnATerminal(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

std::string utf8Fault(const std::string& text) {
  std::uint32_t codePoint = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterAt(text, at, codePoint);
    if (length == 0) return "invalid UTF-8 at byte " + std::to_string(at);
    at += length;
  }
  return "";
}

std::string terminalFault(const std::string& text) {
  std::string fault = utf8Fault(text);
  if (!fault.empty()) return fault;
  std::uint32_t codePoint = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterAt(text, at, codePoint);
    if (actsOnATerminal(codePoint)) return "a control character at byte " + std::to_string(at);
    at += length;
  }
  return "";
}

// Writes three bytes at most, so the caller must stay within 0xFFFF and leave out surrogates.
// 0x20AC becomes E2 82 AC.
std::string utf8Of(std::uint32_t codePoint) {
  std::string text;
  if (codePoint < 0x80) {
    text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    text += static_cast<char>(0xC0 | codePoint >> 6);
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | codePoint >> 12);
    text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return text;
}

}  // namespace kelp::fuzz
