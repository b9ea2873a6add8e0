#include "host/pipeline/memory_budget.h"

#include "host/pipeline/bitmap_ledger.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace host {

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// What a 32-bit process may fill with loads. Linux gives an -m32 process
// nearly 4 GiB, of which about 2.7 GB of 64Base loads were seen to fit at
// once; Windows gives 2 GiB, which the system's DLLs cut into pieces (under
// Wine 1.5 GiB of loads ran; less is kept for a real Windows' fuller space).
// AddressSanitizer takes an eighth of the space for its shadow and holds
// freed blocks in quarantine (1.5 GiB ran there too; a margin is kept).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t addressableForLoads = 1024 * mebibyte;
#elif defined(_WIN32)
constexpr std::uint64_t addressableForLoads = 1280 * mebibyte;
#else
constexpr std::uint64_t addressableForLoads = 1536 * mebibyte;
#endif

// The plug-in's header, tables and record beside its planes (about 0.3 MB).
constexpr std::uint64_t pluginOverhead = mebibyte;

// The largest level: 64Base, 6144 x 4096.
constexpr std::int32_t largestWidth = 6144;
constexpr std::int32_t largestHeight = 4096;

#ifndef _WIN32
// What a limit on the address space (ulimit -v) leaves for loads once the
// program itself and the workers' stacks and heaps have their room, or
// nothing when there is no limit.
std::optional<std::uint64_t> addressSpaceLeft(std::size_t threads) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  rlimit stack{};
  std::uint64_t stackSize = 8 * mebibyte;
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) stackSize = stack.rlim_cur;
  // Each worker's stack, and the heap arena of its own that malloc may give it.
  std::uint64_t workers = static_cast<std::uint64_t>(threads) * (stackSize + mebibyte);
  std::uint64_t total = limit.rlim_cur;
  if (total <= used + workers) return 0;
  // A quarter is left for the writers' buffers, the libraries' own and the
  // pieces the address space is cut into.
  return (total - used - workers) / 4 * 3;
}
#endif

}  // namespace

std::uint64_t loadMemoryNeed(std::int32_t width, std::int32_t height, bool wants32Bit) {
  const std::int32_t bitsPerPixel = wants32Bit ? 32 : 24;
  const bool turned = height > width;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t planes = 3 * (pixels + 1);
  const std::uint64_t bitmap = BitmapLedger::bitmapSize(width, height, bitsPerPixel);
  // A host cannot tell how a plug-in turns a picture lying on its side: a
  // copy of the bitmap (the most it may take) is counted, though kelp turns
  // its planes and needs one plane more.
  const std::uint64_t turnedCopy = turned ? BitmapLedger::bitmapSize(height, width, bitsPerPixel) : 0;
  const std::uint64_t loading = planes + bitmap + turnedCopy + pluginOverhead;
  const std::uint64_t writing = 3 * bitmap;
  return std::max(loading, writing);
}

std::uint64_t sizedLoadMemoryNeed(const FileInfo* info, std::int32_t width, std::int32_t height, bool wants32Bit) {
  const std::int32_t wantedLong = std::max(width, height);
  const std::int32_t wantedShort = std::min(width, height);
  if (info != nullptr) {
    const ResolutionLevel* largest = nullptr;
    for (const ResolutionLevel& level : info->levels) {
      if (level.width <= 0 || level.height <= 0) continue;
      if (largest == nullptr || static_cast<std::uint64_t>(level.width) * level.height >
                                    static_cast<std::uint64_t>(largest->width) * largest->height)
        largest = &level;
      bool largeEnough =
          std::max(level.width, level.height) >= wantedLong && std::min(level.width, level.height) >= wantedShort;
      if (largeEnough) return loadMemoryNeed(level.width, level.height, wants32Bit);
    }
    if (largest != nullptr) return loadMemoryNeed(largest->width, largest->height, wants32Bit);
  }
  // Taken as lying on its side, the costlier way.
  return loadMemoryNeed(largestHeight, largestWidth, wants32Bit);
}

std::uint64_t MemoryBudget::forThisProcess(std::size_t threads) {
  std::uint64_t budget = addressableForLoads;
#ifndef _WIN32
  if (std::optional<std::uint64_t> left = addressSpaceLeft(threads)) budget = std::min(budget, *left);
#else
  (void)threads;
#endif
  return budget;
}

MemoryBudget::Admission::Admission(MemoryBudget& budget, std::uint64_t need, const std::function<bool()>& stopWaiting)
    : budget_(budget), need_(need) {
  std::unique_lock<std::mutex> lock(budget_.mutex_);
  const std::uint64_t ticket = budget_.nextTicket_++;
  for (;;) {
    if (budget_.turn_ == ticket && budget_.fits(need_)) {
      budget_.inFlight_ += need_;
      budget_.mostInFlight_ = std::max(budget_.mostInFlight_, budget_.inFlight_);
      admitted_ = true;
      budget_.advanceTurn();
      return;
    }
    if (stopWaiting()) {
      if (budget_.turn_ == ticket)
        budget_.advanceTurn();
      else
        budget_.givenUp_.insert(ticket);
      return;
    }
    budget_.changed_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

MemoryBudget::Admission::~Admission() {
  if (!admitted_) return;
  std::lock_guard<std::mutex> lock(budget_.mutex_);
  budget_.inFlight_ -= need_;
  budget_.changed_.notify_all();
}

void MemoryBudget::advanceTurn() {
  ++turn_;
  while (givenUp_.erase(turn_) != 0) ++turn_;
  changed_.notify_all();
}

std::uint64_t MemoryBudget::inFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_;
}

std::uint64_t MemoryBudget::mostInFlight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return mostInFlight_;
}

std::uint64_t MemoryBudget::asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextTicket_;
}

}  // namespace host
