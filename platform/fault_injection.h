// Test-only control of the allocation-failure switch (KELP_FAULT_INJECTION
// builds only). Counts every allocation made through platform::allocate and
// VirtualAlloc on Linux; the host's own allocators are the test's business.
#pragma once

#ifdef KELP_FAULT_INJECTION

namespace platform::faults {

// The next `n` allocations succeed, the one after fails, then all succeed
// again. A negative value turns failures off.
void failAfter(long n) noexcept;
// Allocations counted since the last reset.
long allocationCount() noexcept;
// Blocks from platform::allocate and VirtualAlloc that are not yet released.
long outstandingBlocks() noexcept;
void reset() noexcept;

}  // namespace platform::faults

#endif
