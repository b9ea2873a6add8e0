// The bit reader of a residual pass: a 32-bit window onto the section's bit
// stream, refilled byte by byte from a block buffer that is itself filled one
// whole 2048-byte block at a time.
//
// The refill rule is part of the file format, not a tuning choice: the 16Base
// section starts 12 sectors after the block in which the 4Base pass stopped
// reading, so a reader that fetches one block more or less finds the wrong
// section. A byte is fetched only when fewer than 25 valid bits remain, a
// block only when a byte is needed and the previous block is used up. The
// window starts with 32 bits of zeros before the section; once it has moved P
// bits into the section the reader has fetched exactly ceil((P + 25) / 8)
// bytes and read that many rounded up to whole blocks. A faster reader that
// fetches whole words can keep the same accounting from the bits it consumed.
#pragma once

#include "stream/vstream.h"

#include <cstdint>

namespace pcd {

class BitReader {
 public:
  static constexpr std::uint32_t blockSize = 2048;

  // Takes the block buffer; hasBlockBuffer() tells whether it could be had.
  // Nothing is read from the stream until the first shiftOut.
  explicit BitReader(VStream& stream);
  ~BitReader();

  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  bool hasBlockBuffer() const { return block != nullptr; }

  // The window: the next unread bit is bit 31, and at least the top 25 bits
  // are valid after every successful shiftOut.
  std::uint32_t window() const { return acc; }

  // Drops the top n bits (1 to 16) of the window and refills it. False when a
  // block read does not deliver a whole block; the reader is then unusable.
  bool shiftOut(std::uint32_t n) {
    acc <<= n;
    bits -= n;
    while (bits <= 24) {
      if (position == blockSize && !readBlock()) return false;
      acc |= static_cast<std::uint32_t>(block[position++]) << (24 - bits);
      bits += 8;
    }
    return true;
  }

 private:
  bool readBlock();

  VStream& stream;
  std::uint8_t* block;
  std::uint32_t position = blockSize;  // used up: the first byte needed reads a block
  std::uint32_t acc = 0;
  std::uint32_t bits = 32;
};

}  // namespace pcd
