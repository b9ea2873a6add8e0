/*
 * Passes heap and VirtualAlloc requests through the same steps: ask whether this allocation must
 * fail, obtain the block, then note it; a release is noted before the memory goes back. With fault
 * injection the notes feed atomic counters and a table of block sizes, which the faults functions
 * read. The plane functions forward to one of the two pairs, chosen at compile time, so each block
 * must return through its own pair.
 */
#include "platform/memory.h"

#include "platform/fault_injection.h"
#include "platform/platform.h"

#include <new>

#ifdef KELP_FAULT_INJECTION
#include <atomic>

namespace {

std::atomic<long> failCountdown{-1};
std::atomic<long> allocations{0};
std::atomic<long> outstanding{0};

// The blocks held and their sizes, slot by slot: a load holds a few dozen
// blocks at most, and a block that finds no free slot is not counted.
constexpr int trackedBlocks = 256;
std::atomic<const void*> trackedBlock[trackedBlocks];
std::atomic<std::size_t> trackedSize[trackedBlocks];
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

void raisePeak(std::size_t now) {
  std::size_t seen = peak.load();
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored a peak at
  // least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

namespace platform {

// Counts the failing request too. After failAfter(2) the calls see 2, 1 and 0: the third fails and
// leaves -1, which turns failures off.
bool injectedFailure() noexcept {
  allocations.fetch_add(1);
  long left = failCountdown.load();
  if (left < 0) return false;
  failCountdown.store(left - 1);
  return left == 0;
}

void noteAllocated(const void* block, std::size_t size) noexcept {
  outstanding.fetch_add(1);
  for (int i = 0; i < trackedBlocks; ++i) {
    // Set anew for each slot, because a failed exchange overwrites it with that slot's block.
    const void* free = nullptr;
    if (trackedBlock[i].compare_exchange_strong(free, block)) {
      trackedSize[i].store(size);
      raisePeak(held.fetch_add(size) + size);
      return;
    }
  }
}

void noteReleased(const void* block) noexcept {
  outstanding.fetch_sub(1);
  for (int i = 0; i < trackedBlocks; ++i)
    if (trackedBlock[i].load() == block) {
      // The size is read before the slot is freed, since a new block may then claim it and store
      // its own.
      held.fetch_sub(trackedSize[i].load());
      trackedBlock[i].store(nullptr);
      return;
    }
}

namespace faults {

void failAfter(long n) noexcept { failCountdown.store(n); }
long allocationCount() noexcept { return allocations.load(); }
long outstandingBlocks() noexcept { return outstanding.load(); }
std::size_t heldBytes() noexcept { return held.load(); }
std::size_t peakHeldBytes() noexcept { return peak.load(); }
void reset() noexcept {
  failCountdown.store(-1);
  allocations.store(0);
  // Blocks still held stay counted, so the new peak starts from their bytes, not zero.
  peak.store(held.load());
}

}  // namespace faults
}  // namespace platform
#endif

namespace platform {

void* allocate(std::size_t size) noexcept {
  if (injectedFailure()) return nullptr;
  void* block = ::operator new(size, std::nothrow);
  if (block != nullptr) noteAllocated(block, size);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  // Noted first: once freed, the address could be handed out and noted again.
  noteReleased(block);
  ::operator delete(block);
}

}  // namespace platform

namespace platform {

void* virtualAllocate(std::size_t size) noexcept {
  if (injectedFailure()) return nullptr;
  void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (block != nullptr) noteAllocated(block, size);
  return block;
}

void virtualRelease(void* block) noexcept {
  if (block == nullptr) return;
  noteReleased(block);
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform

namespace platform {

// Under AddressSanitizer the planes stay on the heap, where every byte beyond
// them is checked.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
void* allocatePlane(std::size_t size) noexcept { return allocate(size); }
void releasePlane(void* block) noexcept { release(block); }
#else
void* allocatePlane(std::size_t size) noexcept { return virtualAllocate(size); }
void releasePlane(void* block) noexcept { virtualRelease(block); }
#endif

}  // namespace platform
