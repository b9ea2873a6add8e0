#include "plugin/host_records.h"

#include <cstdint>
#include <cstdlib>

namespace kelp {

namespace {

// The host's block is grown with the run-time library's realloc, so that host
// and plug-in keep using one heap. False when the new size does not fit the
// address space or realloc fails; the list is then left as it was.
bool grow(PointerList& list) {
  std::uint64_t newCapacity = std::uint64_t{list.capacity} + list.growStep;
  std::uint64_t newBytes = newCapacity * sizeof(void*);
  if (newBytes > SIZE_MAX) return false;
  void* block = std::realloc(list.items, static_cast<std::size_t>(newBytes));
  if (block == nullptr) return false;
  list.items = static_cast<void**>(block);
  list.capacity = static_cast<std::uint32_t>(newCapacity);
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
