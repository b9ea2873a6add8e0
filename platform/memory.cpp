/*
 * Hands out and takes back the plug-in's buffers, from operator new or VirtualAlloc, with null
 * meaning failure. Both allocators first ask injectedFailure, and blocks gained or given back pass
 * through noteBlock, so a test build can refuse a chosen request and count what is held. A block
 * must go back through the release function paired with its allocator.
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

}  // namespace

namespace platform {

bool injectedFailure() noexcept {
  // Counted before the outcome is known, so a refused request is included.
  allocations.fetch_add(1);
  long left = failCountdown.load();
  if (left < 0) return false;
  // After failAfter(2), three calls read 2, 1 and 0; the third fails and leaves -1, which switches
  // failures off again.
  failCountdown.store(left - 1);
  return left == 0;
}

void noteBlock(int change) noexcept { outstanding.fetch_add(change); }

namespace faults {

void failAfter(long n) noexcept { failCountdown.store(n); }
long allocationCount() noexcept { return allocations.load(); }
long outstandingBlocks() noexcept { return outstanding.load(); }
// The outstanding count stays as it is, because blocks still held are subtracted when they are
// released.
void reset() noexcept {
  failCountdown.store(-1);
  allocations.store(0);
}

}  // namespace faults
}  // namespace platform
#endif

namespace platform {

void* allocate(std::size_t size) noexcept {
  if (injectedFailure()) return nullptr;
  void* block = ::operator new(size, std::nothrow);
  if (block != nullptr) noteBlock(+1);
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  noteBlock(-1);
  ::operator delete(block);
}

}  // namespace platform

namespace platform {

void* virtualAllocate(std::size_t size) noexcept {
  if (injectedFailure()) return nullptr;
  void* block = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (block != nullptr) noteBlock(+1);
  return block;
}

void virtualRelease(void* block) noexcept {
  if (block == nullptr) return;
  noteBlock(-1);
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
