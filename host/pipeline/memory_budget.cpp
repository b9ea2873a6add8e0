#include "host/pipeline/memory_budget.h"

#include "host/core/worker_thread.h"
#include "host/output/parallel_strips.h"
#include "host/pipeline/bitmap_ledger.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <optional>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace host {

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// What a process may fill with loads. A 64-bit process has far more address
// space than memory: the machine's free memory bounds its loads (on Linux,
// below), and a 64-bit Windows process keeps to twice a 32-bit Linux one's.
// Linux gives an -m32 process nearly 4 GiB, of which about 2.7 GB of 64Base
// loads were seen to fit at once (their planes and bitmaps are mappings of
// their own, which any free range of the space takes); Windows gives 2 GiB,
// which the system's DLLs cut into pieces (under Wine 1.5 GiB of loads ran;
// less is kept for a real Windows' fuller space). In a 32-bit process
// AddressSanitizer takes an eighth of the space for its shadow and holds
// freed blocks in quarantine (1.5 GiB ran there too; a margin is kept).
#if defined(_WIN64)
constexpr std::uint64_t addressableForLoads = 4608 * mebibyte;
#elif defined(__x86_64__)
constexpr std::uint64_t addressableForLoads = 65536 * mebibyte;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t addressableForLoads = 1024 * mebibyte;
#elif defined(_WIN32)
constexpr std::uint64_t addressableForLoads = 1280 * mebibyte;
#else
constexpr std::uint64_t addressableForLoads = 2304 * mebibyte;
#endif

// The plug-in's header, tables and record beside its planes (about 0.3 MB).
constexpr std::uint64_t pluginOverhead = mebibyte;

// The largest level: 64Base, 6144 x 4096.
constexpr std::int32_t largestWidth = 6144;
constexpr std::int32_t largestHeight = 4096;

// The heap arena of its own that malloc may give each thread: 1 MiB of
// address space in a 32-bit process. A 64-bit glibc reserves 64 MiB for each,
// so under a limit on the address space the threads share the main heap
// instead (shareHeapUnderALimit).
constexpr std::uint64_t threadArena = mebibyte;
// What an encoder's helper keeps between pictures: zlib's or libdeflate's
// state for the level in use.
constexpr std::uint64_t helperState = 2 * mebibyte;
// Room kept free under a limit on the address space, for the libraries'
// buffers and the pieces the space is cut into.
constexpr std::uint64_t mappingMargin = 16 * mebibyte;

#ifndef _WIN32
std::optional<std::uint64_t> addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

// glibc gives threads arenas of their own, each reserving 64 MiB of address
// space in a 64-bit process: under a tight limit a few threads' arenas leave
// no room for a single load. With a limit in force every thread allocates
// from the main heap; the loads' large blocks are mappings of their own
// either way.
void shareHeapUnderALimit() {
#if defined(__GLIBC__) && defined(__x86_64__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

// Without a limit, a 64-bit process keeps the memory its loads give back
// for the loads after them: blocks up to 32 MiB (a 16Base picture's planes
// and bitmap, a 64Base one's planes) come from the threads' heaps, which are
// not trimmed. Given back to the system, every block came back as fresh
// pages, each fault taking the process's lock on its mappings, which every
// other worker's faults then waited for: at -j 15 that was up to a quarter
// of the run's processor time. What stays held is what the workers held at
// most.
void keepFreedMemoryWithoutALimit() {
#if defined(__GLIBC__) && defined(__x86_64__)
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

// The address space the process holds now (VmSize).
std::uint64_t addressSpaceUsed() {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The machine's memory free for use now (MemAvailable), less a margin for
// everything else that runs; nothing when the system does not say.
std::optional<std::uint64_t> physicalMemoryAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string name;
  std::uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> name >> kibibytes) {
    std::getline(meminfo, unit);
    if (name == "MemAvailable:") return kibibytes * 1024 / 4 * 3;
  }
  return std::nullopt;
}

// What a limit on the address space leaves for loads once the program itself,
// the workers and the encoders' helpers have their stacks and heaps.
std::uint64_t addressSpaceLeft(std::uint64_t limit, std::size_t threads, std::uint64_t helpers) {
  const std::uint64_t reserved = addressSpaceUsed() + threads * (workerStackBytes + threadArena) +
                                 helpers * (helperStackBytes + threadArena + helperState);
  if (limit <= reserved) return 0;
  // A quarter is left for the libraries' own buffers and the pieces the
  // address space is cut into.
  return (limit - reserved) / 4 * 3;
}
#endif

// What an encoder holds beside the bitmap while it writes one of `bitmap`
// bytes. Deflate's worst case is a little more than its input, plus each
// strip's own few bytes.
std::uint64_t encoderHolds(ImageFormat format, std::uint64_t bitmap) {
  const std::uint64_t compressed = bitmap + bitmap / 64 + mebibyte;
  switch (format) {
    case ImageFormat::Bmp: return 0;
    case ImageFormat::Jpeg: return bitmap;
    case ImageFormat::Png: return compressed;
    case ImageFormat::Tiff: return 2 * compressed;
  }
  return 2 * compressed;
}

}  // namespace

std::uint64_t loadMemoryNeed(std::int32_t width, std::int32_t height, bool wants32Bit, ImageFormat format) {
  const std::int32_t bitsPerPixel = wants32Bit ? 32 : 24;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const std::uint64_t planes = 3 * (pixels + 1);
  const std::uint64_t bitmap = BitmapLedger::bitmapSize(width, height, bitsPerPixel);
  const std::uint64_t loading = planes + bitmap + pluginOverhead;
  const std::uint64_t writing = bitmap + encoderHolds(format, bitmap);
  return std::max(loading, writing);
}

std::uint64_t sizedLoadMemoryNeed(const FileInfo* info, std::int32_t width, std::int32_t height, bool wants32Bit,
                                  ImageFormat format) {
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
      if (largeEnough) return loadMemoryNeed(level.width, level.height, wants32Bit, format);
    }
    if (largest != nullptr) return loadMemoryNeed(largest->width, largest->height, wants32Bit, format);
  }
  return loadMemoryNeed(largestWidth, largestHeight, wants32Bit, format);
}

namespace {

#ifndef _WIN32
// Each helper holds its stack, heap and compressor state whether a picture
// uses it or not: under a limit on the address space the helpers take no more
// than a quarter of it, else a picture that -j 1 converts would find no room
// beside the idle helpers of a machine with many cores. The files come out
// the same however many cores write them.
void limitEncoderHelpers(std::uint64_t limit) {
  const std::uint64_t helperHolds = helperStackBytes + threadArena + helperState;
  const std::uint64_t helpers = limit / 4 / helperHolds;
  if (encoderCores() > helpers + 1) setEncoderCores(static_cast<std::size_t>(helpers + 1));
}
#endif

}  // namespace

std::unique_ptr<MemoryBudget> MemoryBudget::forThisProcess(std::size_t threads) {
#ifndef _WIN32
  if (std::optional<std::uint64_t> limit = addressSpaceLimit()) limitEncoderHelpers(*limit);
#endif
  // The encoders' helpers keep their state between pictures, outside any load.
  const std::uint64_t helpers = encoderCores() > 1 ? encoderCores() - 1 : 0;
  std::uint64_t budget = addressableForLoads - helpers * (helperStackBytes + threadArena + helperState);
#ifndef _WIN32
  std::optional<std::uint64_t> limit = addressSpaceLimit();
  if (limit)
    shareHeapUnderALimit();
  else
    keepFreedMemoryWithoutALimit();
  if (limit) budget = std::min(budget, addressSpaceLeft(*limit, threads, helpers));
  std::function<std::uint64_t()> mappable;
  if (limit) {
    const std::uint64_t limitBytes = *limit;
    mappable = [limitBytes] {
      std::uint64_t taken = addressSpaceUsed() + mappingMargin;
      return limitBytes > taken ? limitBytes - taken : 0;
    };
  }
  // Every page of a load is touched, so besides the address space the
  // machine's free memory bounds what may start beside others: a shared or
  // small machine would otherwise swap, or end the program for want of memory.
  auto memoryFree = [] { return physicalMemoryAvailable().value_or(std::numeric_limits<std::uint64_t>::max()); };
  return std::make_unique<MemoryBudget>(budget, std::move(mappable), memoryFree);
#else
  (void)threads;
  return std::make_unique<MemoryBudget>(budget);
#endif
}

MemoryBudget::Admission::Admission(MemoryBudget& budget, std::uint64_t need, const std::function<bool()>& stopWaiting,
                                   const std::function<void()>& beforeWaiting)
    : budget_(budget), need_(need) {
  std::unique_lock<std::mutex> lock(budget_.mutex_);
  const std::uint64_t ticket = budget_.nextTicket_++;
  for (bool waited = false;; waited = true) {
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
    if (!waited && beforeWaiting) beforeWaiting();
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
