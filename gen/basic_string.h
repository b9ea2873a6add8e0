// gen::basic_string<char>: a zero-terminated text on gen::array<char>. Its
// `count` includes the terminating zero; `count` 0 is the string that was
// never given a text.
#pragma once

#include "gen/array.h"

#include <cstddef>
#include <cstring>

namespace gen {

template <typename C>
class basic_string;

template <>
class basic_string<char> : public array<char> {
 public:
  basic_string() : array<char>(64, 32) { data[0] = '\0'; }
  basic_string(const char* text) : basic_string() { *this = text; }  // NOLINT: implicit like the design
  basic_string(const basic_string& other) : basic_string() { assign(other.data, other.length()); }

  basic_string& operator=(const char* text) {
    if (text == nullptr) {
      // A fresh string stays the never-given-a-text string with count 0; one
      // that held characters becomes that string too, rather than keeping a
      // count that no longer matches its text.
      if (data != nullptr) data[0] = '\0';
      count = 0;
      return *this;
    }
    return assign(text, static_cast<std::uint32_t>(std::strlen(text)));
  }
  basic_string& operator=(const basic_string& other) {
    if (this != &other) assign(other.data, other.length());
    return *this;
  }

  std::uint32_t length() const { return count == 0 ? 0 : count - 1; }

  basic_string& assign(const char* text, std::uint32_t n) {
    if (text == nullptr) return *this = static_cast<const char*>(nullptr);
    if (n == 0) {
      if (capacity == 0) reserve(1);
      count = 1;
      data[0] = '\0';
      return *this;
    }
    reserve(n + 1);
    count = n + 1;
    std::memmove(data, text, n);
    data[n] = '\0';
    return *this;
  }

  basic_string operator+(const char* text) const {
    basic_string joined(*this);
    if (text != nullptr && *text != '\0') {
      std::uint32_t left = joined.length();
      std::uint32_t right = static_cast<std::uint32_t>(std::strlen(text));
      joined.reserve(left + right + 1);
      joined.count = left + right + 1;
      std::memcpy(joined.data + left, text, right);
      joined.data[left + right] = '\0';
    }
    return basic_string(joined);
  }

  // Hands the block to the caller, who frees it with operator delete.
  char* detach() {
    char* block = data;
    data = nullptr;
    capacity = 0;
    count = 0;
    return block;
  }

  const char* c_str() const { return data; }
};

using string = basic_string<char>;

}  // namespace gen

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(gen::basic_string<char>) == platform::layout(24, 32));
static_assert(offsetof(gen::basic_string<char>, count) == platform::layout(4, 8));
static_assert(offsetof(gen::basic_string<char>, data) == platform::layout(20, 24));
#pragma GCC diagnostic pop
