// A thread with a stack of a chosen size. std::thread gives every thread the
// main thread's stack limit (8 MiB on Linux), all of it reserved in the
// address space at once: sixteen -j workers would hold 128 MiB of a tight
// address-space limit (ulimit -v) before any picture is loaded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace host {

class WorkerThread {
 public:
  // Starts `body` on a new thread with at least `stackBytes` of stack (the
  // system's default where it cannot be chosen, and under AddressSanitizer,
  // whose frames are larger). Throws std::system_error when no thread can be
  // started, as std::thread does.
  WorkerThread(std::function<void()> body, std::size_t stackBytes);
  // Joins the thread.
  ~WorkerThread();
  WorkerThread(WorkerThread&&) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  WorkerThread& operator=(WorkerThread&&) = delete;

  void join();

  struct Running;

 private:
  std::unique_ptr<Running> running_;
};

// The stack of a -j worker: a load through the plug-in and the writing of its
// picture were seen to run in 256 KiB.
constexpr std::size_t workerStackBytes = std::size_t{1} << 20;
// The stack of an encoder's helper, which only filters and compresses strips.
constexpr std::size_t helperStackBytes = std::size_t{512} << 10;

}  // namespace host
