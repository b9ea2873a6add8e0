// Allocation for the plug-in's own buffers. Everything the plug-in allocates
// outside the host's callbacks goes through here, so that a test build
// (KELP_FAULT_INJECTION) can make the k-th allocation fail and count what is
// still held. In the shipped library the hooks compile to nothing.
#pragma once

#include <cstddef>

namespace platform {

// operator new that answers null instead of throwing.
void* allocate(std::size_t size) noexcept;
void release(void* block) noexcept;

// VirtualAlloc (MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE): a zero-filled block,
// or null. virtualRelease gives it back with VirtualFree (0, MEM_RELEASE).
void* virtualAllocate(std::size_t size) noexcept;
void virtualRelease(void* block) noexcept;

// The decode's planes: operator new on Windows, like the plug-in's other
// buffers there; on Linux a VirtualAlloc block, whose stand-in maps it on a
// 2 MB boundary with huge pages and unmaps it on release (on the heap again
// under AddressSanitizer). Not necessarily zero-filled.
void* allocatePlane(std::size_t size) noexcept;
void releasePlane(void* block) noexcept;

#ifdef KELP_FAULT_INJECTION
// True when the allocation being made now is the one chosen to fail.
bool injectedFailure() noexcept;
void noteAllocated(const void* block, std::size_t size) noexcept;
void noteReleased(const void* block) noexcept;
#else
inline bool injectedFailure() noexcept { return false; }
inline void noteAllocated(const void*, std::size_t) noexcept {}
inline void noteReleased(const void*) noexcept {}
#endif

}  // namespace platform
