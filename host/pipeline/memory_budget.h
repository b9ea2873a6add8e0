// Loads admitted by the memory they will need. A 32-bit process cannot hold
// many large loads at once (a 64Base load at 32 bits holds about 200 MB, and
// writing its TIFF nearly 300 MB), so with -j a load waits until its memory
// fits beside the loads in flight, and until the process can still map it
// (under a limit on the address space, ulimit -v) and the machine has the
// memory free; -j stays an upper bound on how many run at once.
#pragma once

#include "host/output/image_output.h"
#include "host/plugin/file_info.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace host {

// The most memory one load and the writing of its picture hold at once, for a
// picture delivered at width x height written as `format`: while it loads,
// the plug-in's three planes at the level's size and the bitmap (a picture
// lying on its side is turned in its planes, a quarter plane more, before the
// bitmap is asked for); while it is written, the bitmap and what the encoder
// holds beside it: nothing for BMP, TurboJPEG's output buffer, PNG's
// compressed strips, and TIFF's strips and the file they are copied into.
std::uint64_t loadMemoryNeed(std::int32_t width, std::int32_t height, bool wants32Bit, ImageFormat format);

// The same for a load that asks the plug-in for a size (LoadImageData's size
// request or a thumbnail), which picks the level itself: the smallest level at
// least that large, or the largest level, bounds what it can pick. Without
// the file's levels (GetFileInfo failed), the largest level there is.
std::uint64_t sizedLoadMemoryNeed(const FileInfo* info, std::int32_t width, std::int32_t height, bool wants32Bit,
                                  ImageFormat format);

class MemoryBudget {
 public:
  // `mappable`, when given, tells how much more the process can map now; a
  // load is then admitted beside others only while it and the loads in
  // flight (which may not have mapped all of theirs yet) fit in it.
  // `memoryFree`, when given, tells how much memory the machine has free
  // now; a load is then admitted beside others only while its own need fits
  // in it (the pages of the loads in flight are mostly counted there already).
  explicit MemoryBudget(std::uint64_t bytes, std::function<std::uint64_t()> mappable = {},
                        std::function<std::uint64_t()> memoryFree = {})
      : bytes_(bytes), mappable_(std::move(mappable)), memoryFree_(std::move(memoryFree)) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // The budget of loads in flight for this process, whose `threads` workers
  // are yet to start: what a 32-bit process can address with room to spare
  // (less under AddressSanitizer, whose shadow and quarantine take their
  // part), and no more than a limit on the address space (ulimit -v) leaves
  // once the workers and the encoders' helpers have their stacks and heaps.
  // On Linux the budget also watches what the process can still map under
  // such a limit, and the machine's free memory.
  static std::unique_ptr<MemoryBudget> forThisProcess(std::size_t threads);

  std::uint64_t bytes() const { return bytes_; }

  // One load's memory, held from its admission to the end of this object.
  // The loads are admitted in the order they ask; one whose need exceeds the
  // whole budget waits until nothing else is in flight and then runs alone.
  class Admission {
   public:
    // Waits for the memory; gives up (admitted() false) once stopWaiting
    // says so, which it is asked every few hundredths of a second.
    // beforeWaiting, when given, runs once if the load has to wait (to give
    // back what the waiting thread holds).
    Admission(MemoryBudget& budget, std::uint64_t need, const std::function<bool()>& stopWaiting,
              const std::function<void()>& beforeWaiting = {});
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    bool admitted() const { return admitted_; }

   private:
    MemoryBudget& budget_;
    std::uint64_t need_;
    bool admitted_ = false;
  };

  // The memory of the loads in flight, and the most there ever was.
  std::uint64_t inFlight() const;
  std::uint64_t mostInFlight() const;
  // How many loads have asked so far, admitted or not.
  std::uint64_t asked() const;

 private:
  bool fits(std::uint64_t need) const {
    if (inFlight_ == 0) return true;
    return inFlight_ + need <= bytes_ && (!mappable_ || inFlight_ + need <= mappable_()) &&
           (!memoryFree_ || need <= memoryFree_());
  }
  void advanceTurn();

  const std::uint64_t bytes_;
  const std::function<std::uint64_t()> mappable_;
  const std::function<std::uint64_t()> memoryFree_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t inFlight_ = 0;
  std::uint64_t mostInFlight_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t turn_ = 0;                 // the ticket whose load is admitted next
  std::set<std::uint64_t> givenUp_;        // tickets whose loads stopped waiting
};

}  // namespace host
