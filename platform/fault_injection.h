// Test-only control of the allocation-failure switch (KELP_FAULT_INJECTION
// builds only). Counts every allocation made through platform::allocate and
// VirtualAlloc on Linux; the host's own allocators are the test's business.
#pragma once

#ifdef KELP_FAULT_INJECTION

#include <cstddef>

namespace platform::faults {

// The next `n` allocations succeed, the one after fails, then all succeed
// again. A negative value turns failures off.
void failAfter(long n) noexcept;
// Allocations counted since the last reset.
long allocationCount() noexcept;
// Blocks from platform::allocate and VirtualAlloc that are not yet released.
long outstandingBlocks() noexcept;
// The bytes of those blocks, and the most they came to at once since the
// last reset.
std::size_t heldBytes() noexcept;
std::size_t peakHeldBytes() noexcept;
void reset() noexcept;

}  // namespace platform::faults

#endif
