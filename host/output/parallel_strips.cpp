#include "host/output/parallel_strips.h"

#include "host/core/usable_cores.h"
#include "host/core/worker_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace host {

namespace {

// One picture's strips, handed out one at a time to whoever is free.
struct StripTeam {
  const std::function<bool(std::size_t)>* strip = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stopped{false};
  // Guarded by the pool's mutex: helper places not yet taken, helpers inside.
  std::size_t seats = 0;
  std::size_t inside = 0;

  // Runs strips until none is left; true when it ran one.
  bool runOne() {
    if (stopped.load(std::memory_order_relaxed)) return false;
    std::size_t index = next.fetch_add(1);
    if (index >= count) return false;
    if (!(*strip)(index)) stopped = true;
    finished.fetch_add(1);
    return true;
  }
};

class CorePool {
 public:
  CorePool() : cores_(usableCores()) {}
  ~CorePool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    helpers_.clear();  // joins them
  }

  void workerStarts() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++busyWorkers_;
  }
  void workerEnds() {
    std::lock_guard<std::mutex> lock(mutex_);
    --busyWorkers_;
  }

  std::size_t cores() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cores_;
  }
  void setCores(std::size_t cores) {
    std::lock_guard<std::mutex> lock(mutex_);
    cores_ = std::max<std::size_t>(cores, 1);
  }

  // Offers the team to up to `wanted` helpers, as many as there are idle
  // cores; returns how many were offered it.
  std::size_t offer(StripTeam& team, std::size_t wanted) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The caller's own core is busy, whether or not it is a -j worker.
    std::size_t busy = std::max<std::size_t>(busyWorkers_, 1) + helpersOut_;
    std::size_t seats = std::min(wanted, cores_ > busy ? cores_ - busy : 0);
    seats = startHelpers(helpersOut_ + seats) - helpersOut_;
    if (seats == 0) return 0;
    helpersOut_ += seats;
    team.seats = seats;
    teams_.push_back(&team);
    work_.notify_all();
    return seats;
  }

  // Takes the team back once its strips are done: the seats no helper took,
  // and waits for the helpers still inside.
  void withdraw(StripTeam& team, std::size_t offered) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto queued = std::find(teams_.begin(), teams_.end(), &team);
    if (queued != teams_.end()) teams_.erase(queued);
    left_.wait(lock, [&] { return team.inside == 0; });
    helpersOut_ -= offered;
  }

 private:
  // Starts helpers up to `wanted` in all; returns how many there are.
  std::size_t startHelpers(std::size_t wanted) {
    while (helpers_.size() < wanted) {
      try {
        helpers_.emplace_back([this] { serve(); }, helperStackBytes);
      } catch (const std::exception&) {
        break;  // fewer helpers: the caller does more strips itself
      }
    }
    return std::min(wanted, helpers_.size());
  }

  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return stopping_ || !teams_.empty(); });
      if (stopping_) return;
      StripTeam* team = teams_.front();
      if (--team->seats == 0) teams_.pop_front();
      ++team->inside;
      lock.unlock();
      while (team->runOne()) {
      }
      lock.lock();
      if (--team->inside == 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable left_;
  std::size_t cores_ = 1;
  std::size_t busyWorkers_ = 0;
  std::size_t helpersOut_ = 0;
  bool stopping_ = false;
  std::deque<StripTeam*> teams_;
  std::vector<WorkerThread> helpers_;
};

CorePool& corePool() {
  static CorePool pool;
  return pool;
}

}  // namespace

WorkerCore::WorkerCore() { corePool().workerStarts(); }
WorkerCore::~WorkerCore() { corePool().workerEnds(); }

bool forEachStrip(std::size_t count, const std::function<bool(std::size_t)>& strip,
                  const std::function<bool(std::size_t done)>& betweenStrips) {
  if (count == 0) return true;
  StripTeam team;
  team.strip = &strip;
  team.count = count;
  CorePool& pool = corePool();
  const std::size_t offered = count > 1 ? pool.offer(team, count - 1) : 0;
  for (;;) {
    if (!betweenStrips(team.finished.load())) team.stopped = true;
    if (!team.runOne()) break;
  }
  if (offered > 0) pool.withdraw(team, offered);
  return !team.stopped.load() && team.finished.load() == count;
}

std::size_t encoderCores() { return corePool().cores(); }
void setEncoderCores(std::size_t cores) { corePool().setCores(cores); }

}  // namespace host
