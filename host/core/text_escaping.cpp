#include "host/core/text_escaping.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// One character of UTF-8 at the start of `text`: its code point and length,
// or length 0 when the bytes there are no well-formed character (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or
// a code point above U+10FFFF).
struct Utf8Character {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;
};

Utf8Character characterAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t smallest = 0;  // below it the form is overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    codePoint = codePoint << 6 | (byte(i) & 0x3F);
  }
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return {};
  return {codePoint, length};
}

// Characters that a terminal acts on, or that make a line look other than
// it is: C0 and C1 controls, DEL, U+2028 and U+2029, and the embedding,
// override and isolate marks of bidirectional text.
bool isControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) || codePoint == 0x2028 || codePoint == 0x2029 ||
         (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
         codePoint == 0x200E || codePoint == 0x200F || codePoint == 0x061C;
}

void appendByteEscape(std::string& out, std::uint8_t byte) {
  char escape[8];
  std::snprintf(escape, sizeof(escape), "\\x%02X", byte);
  out += escape;
}

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string terminalText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const Utf8Character character = characterAt(text);
    const std::size_t length = character.length == 0 ? 1 : character.length;
    if (character.length == 0 || isControl(character.codePoint)) {
      for (std::size_t i = 0; i < length; ++i) appendByteEscape(shown, static_cast<std::uint8_t>(text[i]));
    } else {
      shown.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return shown;
}

std::string validUtf8(std::string_view text, bool* replaced) {
  std::string valid;
  valid.reserve(text.size());
  while (!text.empty()) {
    const Utf8Character character = characterAt(text);
    if (character.length == 0) {
      valid += replacementCharacter;
      if (replaced != nullptr) *replaced = true;
      text.remove_prefix(1);
      continue;
    }
    valid.append(text.substr(0, character.length));
    text.remove_prefix(character.length);
  }
  return valid;
}

std::string jsonString(std::string_view text, bool* replaced) {
  const std::string valid = validUtf8(text, replaced);
  std::string quoted = "\"";
  std::string_view rest = valid;
  while (!rest.empty()) {
    const Utf8Character character = characterAt(rest);
    if (character.length == 0) {  // never after validUtf8; a step forward all the same
      rest.remove_prefix(1);
      continue;
    }
    rest.remove_prefix(character.length);
    switch (character.codePoint) {
      case '"': quoted += "\\\""; continue;
      case '\\': quoted += "\\\\"; continue;
      case '\n': quoted += "\\n"; continue;
      case '\r': quoted += "\\r"; continue;
      case '\t': quoted += "\\t"; continue;
      default: break;
    }
    // JSON is printed to terminals too, so what a terminal acts on is escaped
    // as it is in terminalText.
    if (isControl(character.codePoint)) {
      char escape[16];
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(character.codePoint));
      quoted += escape;
    } else {
      quoted.append(valid, valid.size() - rest.size() - character.length, character.length);
    }
  }
  return quoted + "\"";
}

}  // namespace host
