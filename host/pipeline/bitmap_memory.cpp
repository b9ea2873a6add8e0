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

// The last huge block this thread gave back, unmapped when the thread ends.
struct KeptBlock {
  void* block = nullptr;
  std::size_t size = 0;
  ~KeptBlock() { drop(); }
  void drop() {
    if (block != nullptr) unmapHugeBlock(block, size);
    block = nullptr;
    size = 0;
  }
};

thread_local KeptBlock kept;

}  // namespace

void* allocateBitmapBlock(std::size_t size) {
  if (size < hugePage) return std::malloc(size);
  if (kept.block != nullptr && kept.size == size) {
    void* block = kept.block;
    kept.block = nullptr;
    kept.size = 0;
    return block;
  }
  kept.drop();
  return mapHugeBlock(size);
}

void releaseBitmapBlock(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (size < hugePage) {
    std::free(block);
    return;
  }
  kept.drop();
  kept.block = block;
  kept.size = size;
}

void dropKeptBitmapBlock() { kept.drop(); }

#endif

}  // namespace host
