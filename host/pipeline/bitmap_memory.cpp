#include "host/pipeline/bitmap_memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
// Windows keeps its allocation; under AddressSanitizer the bitmap stays a
// malloc block, whose ends it watches.
#define KELP_BITMAPS_FROM_MALLOC 1
#else
#include <sys/mman.h>
#endif

namespace host {

#ifdef KELP_BITMAPS_FROM_MALLOC

void* allocateBitmapBlock(std::size_t size) { return std::malloc(size); }
void releaseBitmapBlock(void* block, std::size_t) { std::free(block); }
void dropKeptBitmapBlock() {}

#else

namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;

std::size_t mappedSize(std::size_t size) { return (size + hugePage - 1) / hugePage * hugePage; }

// A mapping of whole huge pages starting on a huge-page boundary: a larger
// one is asked for and its ends are given back.
void* mapHugeBlock(std::size_t size) {
  const std::size_t length = mappedSize(size);
  if (length < size || length + hugePage < length) return nullptr;
  void* wide = mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t aligned = (start + hugePage - 1) / hugePage * hugePage;
  if (aligned > start) munmap(wide, aligned - start);
  const std::uintptr_t end = start + length + hugePage;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without transparent huge pages the block is still good.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void unmapHugeBlock(void* block, std::size_t size) { munmap(block, mappedSize(size)); }

// The last huge blocks this thread gave back, of different sizes, unmapped
// when the thread ends. Two, because a picture is often loaded at two large
// levels in turn (an album's 4Base for the page and 16Base for the
// download): with one kept block each load would unmap the other's.
class KeptBlocks {
 public:
  ~KeptBlocks() { dropAll(); }

  // The kept block of exactly `size` bytes, no longer kept; or null.
  void* take(std::size_t size) {
    for (Slot& slot : slots_) {
      if (slot.block == nullptr || slot.size != size) continue;
      void* block = slot.block;
      slot = Slot{};
      return block;
    }
    return nullptr;
  }

  // Keeps `block`, in place of a kept block of its size or else of the one
  // given back longest ago.
  void keep(void* block, std::size_t size) {
    Slot* place = &slots_[0];
    for (Slot& slot : slots_) {
      if (slot.block == nullptr || slot.size == size) {
        place = &slot;
        break;
      }
      if (slot.age < place->age) place = &slot;
    }
    drop(*place);
    *place = Slot{block, size, ++clock_};
  }

  void dropAll() {
    for (Slot& slot : slots_) drop(slot);
  }

 private:
  struct Slot {
    void* block = nullptr;
    std::size_t size = 0;
    std::uint64_t age = 0;
  };

  static void drop(Slot& slot) {
    if (slot.block != nullptr) unmapHugeBlock(slot.block, slot.size);
    slot = Slot{};
  }

  Slot slots_[2];
  std::uint64_t clock_ = 0;
};

thread_local KeptBlocks kept;

}  // namespace

void* allocateBitmapBlock(std::size_t size) {
  if (size < hugePage) return std::malloc(size);
  if (void* block = kept.take(size)) return block;
  return mapHugeBlock(size);
}

void releaseBitmapBlock(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (size < hugePage) {
    std::free(block);
    return;
  }
  kept.keep(block, size);
}

void dropKeptBitmapBlock() { kept.dropAll(); }

#endif

}  // namespace host
