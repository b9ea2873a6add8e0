#include "pcd/bit_reader.h"

#include "platform/memory.h"

namespace pcd {

BitReader::BitReader(VStream& stream, std::uint32_t blockLimit)
    : stream(stream), block(static_cast<std::uint8_t*>(platform::allocate(blockSize))), blocksLeft(blockLimit) {
  // Used up: the first byte needed reads a block.
  if (block != nullptr) state.next = state.end = block + blockSize;
}

BitReader::~BitReader() { platform::release(block); }

// 24 or fewer valid bits: what the block at hand still holds, then, if that
// is not enough, the next block. A block holds far more than one refill
// needs, so one block read is always enough.
bool BitReader::refill() {
  state.topUp();
  if (state.count >= guaranteedBits) return true;
  if (blocksLeft == 0) return false;
  --blocksLeft;
  if (stream.read(block, blockSize, 1) != 1) return false;
  state.next = block;
  state.end = block + blockSize;
  state.topUp();
  return true;
}

}  // namespace pcd
