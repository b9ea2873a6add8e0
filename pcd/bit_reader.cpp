#include "pcd/bit_reader.h"

#include "platform/memory.h"

namespace pcd {

BitReader::BitReader(VStream& stream, std::uint32_t blockLimit)
    : stream(stream),
      buffer(static_cast<std::uint8_t*>(platform::allocate(std::size_t{blockSize} * bufferBlocks))),
      filled(buffer),
      blocksLeft(blockLimit),
      streamStart(stream.tell()) {
  // No block at hand: the first byte needed takes one.
  state.next = state.end = buffer;
}

BitReader::~BitReader() {
  const bool aheadOfRule = blocksRead > blocksTaken || (readFailed && !ruleFailed);
  if (buffer != nullptr && aheadOfRule)
    stream.seek(streamStart + static_cast<std::int32_t>(blocksTaken * blockSize), VStream::fromStart);
  platform::release(buffer);
}

// 24 or fewer valid bits: what the block at hand still holds, then, if that
// is not enough, the next block. A block holds far more than one refill
// needs, so one block is always enough.
bool BitReader::refill() {
  state.topUp();
  if (state.count >= guaranteedBits) return true;
  if (!takeNextBlock()) return false;
  state.topUp();
  return true;
}

// The block after the one at hand, read ahead already or read now.
bool BitReader::takeNextBlock() {
  if (state.end == filled && !readBlock()) {
    ruleFailed = true;
    return false;
  }
  state.next = state.end;
  state.end += blockSize;
  ++blocksTaken;
  return true;
}

// One block more at the end of the buffer, unless the buffer has no room
// even after compacting, the block limit is reached or a read failed before.
bool BitReader::readBlock() {
  std::uint8_t* const bufferEnd = buffer + std::size_t{blockSize} * bufferBlocks;
  if (filled == bufferEnd) compact();
  if (filled == bufferEnd || readFailed || blocksLeft == 0) return false;
  --blocksLeft;
  if (stream.read(filled, blockSize, 1) != 1) {
    readFailed = true;
    return false;
  }
  filled += blockSize;
  ++blocksRead;
  return true;
}

// Moves the block at hand and the blocks after it to the start of the buffer,
// with the block before when the window's unread bits start there (up to 24
// bits of it when the rule has just taken the next block), so that the bytes
// from the next unread bit on stay in order.
void BitReader::compact() {
  const std::uint8_t* keep = state.end == buffer ? buffer : state.end - blockSize;
  if (state.unreadByte() < keep && keep > buffer) keep -= blockSize;
  const std::ptrdiff_t offset = keep - buffer;
  if (offset == 0) return;
  std::memmove(buffer, keep, static_cast<std::size_t>(filled - keep));
  filled -= offset;
  state.next -= offset;
  state.end -= offset;
}

const std::uint8_t* BitReader::readAhead(std::uint32_t blocks) {
  const std::ptrdiff_t wanted = static_cast<std::ptrdiff_t>(blocks) * blockSize;
  while (filled - state.end < wanted && readBlock()) {
  }
  return filled;
}

// The rule has fetched every byte up to the one holding the 25th bit from
// there, and so taken the blocks up to that byte's.
void BitReader::moveTo(const std::uint8_t* byte, std::uint32_t bit) {
  const std::uint8_t* const lastFetched = byte + (bit + guaranteedBits - 1) / 8;
  const auto block = static_cast<std::uint32_t>((lastFetched - buffer) / blockSize);
  const std::uint8_t* const end = buffer + std::size_t{blockSize} * (block + 1);
  blocksTaken += static_cast<std::uint32_t>((end - state.end) / blockSize);
  state = Window::at(byte, bit, end);
}

}  // namespace pcd
