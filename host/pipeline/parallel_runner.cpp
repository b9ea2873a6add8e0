/*
 * Worker threads draw file indices from one shared atomic counter, so a slow file holds up only
 * its own thread, and the count of started files is returned after every worker has been joined.
 */
#include "host/pipeline/parallel_runner.h"

#include "host/core/interrupt.h"
#include "host/core/worker_thread.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace host {

std::size_t forEachFile(std::size_t count, int jobs, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> started{0};
  auto work = [&] {
    for (;;) {
      if (interruptRequested()) return;
      // Each worker may step past the end once, so `next` cannot serve as the result: 3 files on 2
      // threads can leave it at 5 while `started` is 3.
      std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      started.fetch_add(1);
      task(index);
    }
  };
  std::size_t threads = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(jobs, 1)));
  if (threads <= 1) {
    work();
    return started.load();
  }
  std::vector<WorkerThread> workers;
  workers.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers.emplace_back(work, workerStackBytes);
  for (WorkerThread& worker : workers) worker.join();
  return started.load();
}

}  // namespace host
