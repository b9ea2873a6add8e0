// Letter case of ASCII only: file extensions, format names and output names
// compare this way whatever the locale, and bytes of UTF-8 stay as they are.
#pragma once

#include <string>

namespace host {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowerCase(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

}  // namespace host
