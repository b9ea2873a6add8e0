#include "plugin/host_records.h"

#include <cstdint>
#include <cstdlib>

namespace kelp {

std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t growStep) {
  // The count is checked itself: in a 64-bit address space the byte count of
  // any 32-bit capacity fits, and a capacity past UINT32_MAX would be stored
  // truncated, smaller than the block the next item is written into.
  const std::uint64_t newCapacity = std::uint64_t{capacity} + growStep;
  if (growStep == 0 || newCapacity > UINT32_MAX) return 0;
  if (newCapacity > SIZE_MAX / sizeof(void*)) return 0;
  return static_cast<std::uint32_t>(newCapacity);
}

namespace {

// The host's block is grown with the run-time library's realloc, so that host
// and plug-in keep using one heap. False when the list cannot grow or realloc
// fails; the list is then left as it was.
bool grow(PointerList& list) {
  const std::uint32_t newCapacity = grownCapacity(list.capacity, list.growStep);
  if (newCapacity == 0) return false;
  void* block = std::realloc(list.items, std::size_t{newCapacity} * sizeof(void*));
  if (block == nullptr) return false;
  list.items = static_cast<void**>(block);
  list.capacity = newCapacity;
  return true;
}

}  // namespace

bool append(PointerList& list, void* item) {
  if (list.capacity - list.count == 0 && !grow(list)) return false;
  list.items[list.count] = item;
  ++list.count;
  return true;
}

}  // namespace kelp
