// The bit reader of a residual pass: a window onto the section's bit stream,
// refilled from a block buffer that is itself filled one whole 2048-byte
// block at a time.
//
// The refill rule is part of the file format, not a tuning choice: the 16Base
// section starts 12 sectors after the block in which the 4Base pass stopped
// reading, so a reader that reads one block more or less finds the wrong
// section. The rule: a byte is fetched only when fewer than 25 valid bits
// remain, a block only when a byte is needed and the previous block is used
// up. The window starts with 32 bits of zeros before the section; once it has
// moved P bits into the section the rule has fetched exactly
// ceil((P + 25) / 8) bytes, and read that many rounded up to whole blocks.
//
// This reader keeps 64 bits in a register and fetches whole 8-byte words from
// the block, but moves bytes into the window greedily only from the block at
// hand, and takes the next block exactly when the rule would, when 24 or
// fewer valid bits remain and the block is used up. It therefore always holds
// at least as many valid bits as the rule, the same bits, and has taken the
// same blocks after the same bits. The bits below the valid ones are not zero
// but the stream's next bits (or zero past the block); nothing looks at them.
//
// A decoding loop may ask for blocks ahead of the rule (readAhead), to decode
// bits further on from memory; they are read in order into a buffer of
// several blocks behind the block at hand, and the rule takes them from there
// without reading. The stream is then ahead of the rule: when the reader is
// destroyed it seeks the stream back to just after the last block the rule
// took, unless the rule itself met the read that failed, which left the
// stream where the rule's own read would have left it. Every read, ahead or
// not, counts against the block limit, and nothing is read after a read that
// failed, so the rule fails at the same block as without reading ahead.
#pragma once

#include "stream/vstream.h"

#include <cstdint>
#include <cstring>

namespace pcd {

class BitReader {
 public:
  static constexpr std::uint32_t blockSize = 2048;
  // Valid bits that the refill rule guarantees after every step.
  static constexpr std::uint32_t guaranteedBits = 25;

  // The state a decoding loop copies into registers and back.
  struct Window {
    std::uint64_t bits = 0;  // the next unread bit is bit 63
    std::uint32_t count = 32;  // valid bits at the top of `bits`, at most 63
    const std::uint8_t* next = nullptr;  // the next byte of the block not yet in the window
    const std::uint8_t* end = nullptr;   // the end of the block

    // Moves bytes of the block at hand into the window until it holds at
    // least 56 valid bits or the block is used up; never reads a block.
    void topUp() {
      if (end - next >= 8) {
        std::uint64_t word;
        std::memcpy(&word, next, sizeof(word));
        // Or-ing the whole word is harmless: the bits below the valid ones
        // that it sets are the stream's next bits, set again by the next fetch.
        bits |= bigEndian(word) >> count;
        next += (63 - count) >> 3;
        count |= 56;
        return;
      }
      while (count < 56 && next < end) {
        bits |= static_cast<std::uint64_t>(*next++) << (56 - count);
        count += 8;
      }
    }

    void consume(std::uint32_t n) {
      bits <<= n;
      count -= n;
    }

    // The window whose next unread bit is bit `bit` (0 to 7, the highest
    // first) of `byte`, topped up from the bytes up to `end`.
    static Window at(const std::uint8_t* byte, std::uint32_t bit, const std::uint8_t* end) {
      Window window;
      window.bits = 0;
      window.count = 0;
      window.next = byte;
      window.end = end;
      window.topUp();
      window.consume(bit);
      return window;
    }

    // Where the next unread bit lies: its byte, and its place in that byte.
    const std::uint8_t* unreadByte() const { return next - (count + 7) / 8; }
    std::uint32_t unreadBit() const { return (0u - count) & 7u; }

   private:
    static std::uint64_t bigEndian(std::uint64_t word) { return __builtin_bswap64(word); }
  };

  // Blocks the buffer holds: the block at hand and those read ahead of it.
  static constexpr std::uint32_t bufferBlocks = 16;

  // Takes the block buffer; hasBlockBuffer() tells whether it could be had.
  // Nothing is read from the stream until the first shiftOut. At most
  // `blockLimit` blocks are read: a refill that needs one more fails as a
  // short block does.
  BitReader(VStream& stream, std::uint32_t blockLimit);
  // Seeks the stream back over the blocks read ahead of the rule.
  ~BitReader();

  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  bool hasBlockBuffer() const { return buffer != nullptr; }

  // The top 32 bits of the window: the next unread bit is bit 31, and at
  // least the top 25 bits are valid after every successful shiftOut.
  std::uint32_t window() const { return static_cast<std::uint32_t>(state.bits >> 32); }

  // Drops the top n bits (1 to 16) of the window and refills it by the rule.
  // False when a block read does not deliver a whole block or the block
  // limit is reached; the reader is then unusable.
  bool shiftOut(std::uint32_t n) {
    state.consume(n);
    return state.count >= guaranteedBits || refill();
  }

  // For decoding loops that keep the window in registers: they may drop bits
  // without the rule as long as at least 25 valid bits remain, and move
  // bytes in from the block at hand (topUp, or whole words of their own).
  Window& windowState() { return state; }

  // Reads blocks ahead of the rule until `blocks` whole blocks (at most
  // bufferBlocks - 2) follow the block at hand, or as many as the buffer, the
  // block limit and the stream allow. May move the blocks to the start of the
  // buffer (windowState() follows; pointers into the buffer taken before do
  // not). Returns the end of the bytes read: from the window's next unread
  // bit up to there the section's bytes lie in order.
  const std::uint8_t* readAhead(std::uint32_t blocks);

  // Moves the window to bit `bit` (0 to 7, the highest first) of `byte`,
  // which lies at or after the window's next unread bit, with at least 25
  // bits of the bytes read ahead from there: the window then holds the bits
  // from there and the rule has taken exactly the blocks it would have taken
  // by then.
  void moveTo(const std::uint8_t* byte, std::uint32_t bit);

 private:
  bool refill();
  bool takeNextBlock();
  bool readBlock();
  void compact();

  VStream& stream;
  std::uint8_t* buffer;
  std::uint8_t* filled;  // the end of the bytes read into the buffer
  std::uint32_t blocksLeft;
  std::uint32_t blocksTaken = 0;  // by the rule
  std::uint32_t blocksRead = 0;   // from the stream
  std::int32_t streamStart;       // where the first block is read from
  bool readFailed = false;        // no block is read after it
  bool ruleFailed = false;        // the rule met the block limit or the failed read
  Window state;
};

}  // namespace pcd
