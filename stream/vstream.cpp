/*
 * Default answers for streams with no opening, error state, file time or closing of their own, and
 * the byte reversal applied to typed values when bigEndian is set.
 */
#include "stream/vstream.h"

bool VStream::open(const char*, const char*) { return true; }

bool VStream::error() { return false; }

std::uint32_t VStream::fileTime() { return 0; }

void VStream::close() {}

std::uint16_t VStream::ordered(std::uint16_t value) const {
  if (!bigEndian) return value;
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t VStream::ordered(std::uint32_t value) const {
  if (!bigEndian) return value;
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

std::uint64_t VStream::ordered(std::uint64_t value) const {
  if (!bigEndian) return value;
  // The lowest byte leaves value first, so after eight rounds it is the highest.
  std::uint64_t reversed = 0;
  for (int i = 0; i < 8; ++i) {
    reversed = (reversed << 8) | (value & 0xFF);
    value >>= 8;
  }
  return reversed;
}
