#include "pcd/bit_reader.h"

#include "platform/memory.h"

namespace pcd {

BitReader::BitReader(VStream& stream)
    : stream(stream), block(static_cast<std::uint8_t*>(platform::allocate(blockSize))) {}

BitReader::~BitReader() { platform::release(block); }

bool BitReader::readBlock() {
  if (stream.read(block, blockSize, 1) != 1) return false;
  position = 0;
  return true;
}

}  // namespace pcd
