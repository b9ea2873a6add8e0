/*
 * Carries SIGINT from the handler to whoever polls interruptRequested, through a flag that is
 * never cleared.
 */
#include "host/interrupt.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) {
  interrupted.store(true);
  // With the default action back, the next SIGINT bypasses the flag.
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace

void installInterruptHandler() { std::signal(SIGINT, onInterrupt); }

bool interruptRequested() { return interrupted.load(); }

}  // namespace host
