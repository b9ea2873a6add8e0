/*
 * Puts the same bytes through three sets of rules and returns the first fault. Each set calls the
 * host's escaping or repair and judges the result with the checks of utf8_rules. jsonRules also
 * decodes the JSON string with readJsonString and compares it with the repaired text; repairRules
 * runs before it, so a broken repair is reported as such first.
 */
#include "fuzz/host_target/text_escaping_target.h"

#include "fuzz/host_target/utf8_rules.h"
#include "host/core/text_escaping.h"

#include <optional>

namespace kelp::fuzz {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON string read back as a JSON reader reads it (escapes of the Basic
// Multilingual Plane alone, which is all the controls there are); nothing
// when it is no JSON string or holds a raw control character.
std::optional<std::string> readJsonString(const std::string& json) {
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t at = 1; at + 1 < json.size(); ++at) {
    const char c = json[at];
    if (static_cast<unsigned char>(c) < 0x20 || c == '"') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    // The character after the backslash must not be the closing quote: in the three characters "\"
    // the at is 1, 1 + 2 reaches the size, and the string is refused as unterminated.
    if (at + 2 >= json.size()) return std::nullopt;
    const char escape = json[++at];
    switch (escape) {
      // continue goes on with the for loop; only 'u' breaks out of the switch to the digits below.
      case '"': case '\\': case '/': text += escape; continue;
      case 'b': text += '\b'; continue;
      case 'f': text += '\f'; continue;
      case 'n': text += '\n'; continue;
      case 'r': text += '\r'; continue;
      case 't': text += '\t'; continue;
      case 'u': break;
      default: return std::nullopt;
    }
    // at stands on the 'u', so the digits end at at + 4 and the closing quote can be at at + 5 at
    // the earliest.
    if (at + 5 >= json.size()) return std::nullopt;
    std::uint32_t codePoint = 0;
    for (int i = 1; i <= 4; ++i) {
      const int digit = hexDigit(json[at + static_cast<std::size_t>(i)]);
      if (digit < 0) return std::nullopt;
      codePoint = codePoint << 4 | static_cast<std::uint32_t>(digit);
    }
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;  // never needed here
    // Four digits give at most 0xFFFF and surrogates are already refused, which is the range
    // utf8Of can write.
    text += utf8Of(codePoint);
    // Leaves at on the last digit; the loop's own step moves past it.
    at += 4;
  }
  return text;
}

std::string terminalRules(const std::string& text) {
  const std::string shown = host::terminalText(text);
  const std::string fault = terminalFault(shown);
  if (!fault.empty()) return "terminal text: " + fault;
  if (host::terminalText(shown) != shown) return "terminal text escaped again changed";
  if (terminalFault(text).empty() && text.find('\\') == std::string::npos && shown != text)
    return "terminal text changed a text fit for a terminal";
  return "";
}

std::string repairRules(const std::string& text) {
  bool replaced = false;
  const std::string valid = host::validUtf8(text, &replaced);
  const std::string fault = utf8Fault(valid);
  if (!fault.empty()) return "repaired text: " + fault;
  // The flag must be set exactly when the text changed; the message tells which way it failed.
  if (replaced != (valid != text)) return replaced ? "a replacement said that changed nothing" : "an unsaid change";
  // Together with the test above, this also proves that well-formed text comes back unchanged.
  if (utf8Fault(text).empty() && replaced) return "well-formed text repaired";
  if (host::validUtf8(valid) != valid) return "repaired text repaired again changed";
  return "";
}

std::string jsonRules(const std::string& text) {
  bool replaced = false;
  const std::string json = host::jsonString(text, &replaced);
  bool repairReplaced = false;
  const std::string valid = host::validUtf8(text, &repairReplaced);
  if (replaced != repairReplaced) return "the JSON string tells a replacement otherwise than the repair";
  const std::string fault = terminalFault(json);
  // Stricter than JSON, which allows a raw U+007F or U+2028 inside a string.
  if (!fault.empty()) return "JSON string: " + fault;
  const std::optional<std::string> read = readJsonString(json);
  if (!read) return "no JSON string: " + json;
  if (*read != valid) return "the JSON string reads back otherwise than the repaired text";
  return "";
}

}  // namespace

std::string runTextEscaping(const std::uint8_t* data, std::size_t size) {
  // Built from pointer and size, so zero bytes in the input stay part of the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (auto rules : {terminalRules, repairRules, jsonRules}) {
    std::string fault = rules(text);
    if (!fault.empty()) return fault;
  }
  return "";
}

}  // namespace kelp::fuzz
