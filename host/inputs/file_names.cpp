#include "host/inputs/file_names.h"

#include "host/core/ascii_text.h"
#include "host/core/file_system.h"

namespace host {

bool naturalLess(const std::string& left, const std::string& right) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < left.size() && j < right.size()) {
    if (digit(left[i]) && digit(right[j])) {
      // Numbers compare by value: leading zeros skipped, then the longer
      // number is the larger, then digit by digit.
      std::size_t leftStart = i, rightStart = j;
      while (leftStart < left.size() && left[leftStart] == '0') ++leftStart;
      while (rightStart < right.size() && right[rightStart] == '0') ++rightStart;
      std::size_t leftEnd = leftStart, rightEnd = rightStart;
      while (leftEnd < left.size() && digit(left[leftEnd])) ++leftEnd;
      while (rightEnd < right.size() && digit(right[rightEnd])) ++rightEnd;
      if (leftEnd - leftStart != rightEnd - rightStart) return leftEnd - leftStart < rightEnd - rightStart;
      int order = left.compare(leftStart, leftEnd - leftStart, right, rightStart, rightEnd - rightStart);
      if (order != 0) return order < 0;
      i = leftEnd;
      j = rightEnd;
      continue;
    }
    unsigned char a = static_cast<unsigned char>(asciiLower(left[i]));
    unsigned char b = static_cast<unsigned char>(asciiLower(right[j]));
    if (a != b) return a < b;
    ++i;
    ++j;
  }
  if (left.size() - i != right.size() - j) return left.size() - i < right.size() - j;
  // Names equal but for letter case or leading zeros keep one fixed order.
  return left < right;
}

std::string fileName(const std::string& path) { return utf8FromPath(pathFromUtf8(path).filename()); }

std::string fileStem(const std::string& path) { return utf8FromPath(pathFromUtf8(path).stem()); }

}  // namespace host
