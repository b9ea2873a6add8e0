// The host's bitmap memory: the allocBitmap and freeBitmap callbacks, and a
// ledger per load of what the plug-in took and gave back, so that every load
// can be checked against the rule "freeBitmap exactly once in every load that
// reached allocBitmap".
#pragma once

#include "kelp/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A bitmap block of the host's (host/pipeline/bitmap_memory.h).
struct BitmapBlock {
  void* pixels = nullptr;
  std::size_t size = 0;
};

class BitmapLedger {
 public:
  BitmapLedger() = default;
  // Whatever the plug-in left outstanding is freed here, so that a broken
  // load leaks nothing.
  ~BitmapLedger();
  BitmapLedger(const BitmapLedger&) = delete;
  BitmapLedger& operator=(const BitmapLedger&) = delete;

  // Makes this ledger the one that the callbacks of the calling thread use
  // while `scope` lives. The plug-in calls back on the thread that called it.
  class Scope {
   public:
    explicit Scope(BitmapLedger& ledger);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BitmapLedger* previous_;
  };

  // The bytes of a bitmap of that size, or 0 when the size is not one the host
  // can give (non-positive, not 24 or 32 bits, or too large to address).
  static std::size_t bitmapSize(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);

  // What the plug-in did, checked after a load: an empty text when it kept to
  // the rule, else what it did wrong. A successful load must leave exactly the
  // bitmap `delivered` outstanding (taken over by the caller with `adopt`).
  std::string checkAfterFailure() const;
  std::string checkAfterSuccess(const void* delivered) const;

  // Hands the outstanding block `pixels` to the caller, who gives it back
  // with releaseBitmapBlock.
  BitmapBlock adopt(const void* pixels);

  int allocateCalls() const { return allocateCalls_; }
  int freeCalls() const { return static_cast<int>(freed_.size()); }

  static KelpAllocBitmapFunction allocateCallback();
  static KelpFreeBitmapFunction freeCallback();

 private:
  static void* KELP_CALL allocateBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
  static void KELP_CALL freeBitmap(void* pixels);

  int allocateCalls_ = 0;
  void* allocated_ = nullptr;  // what allocBitmap returned (null included)
  std::vector<void*> freed_;   // every pointer freeBitmap received, in order
  std::vector<BitmapBlock> outstanding_;
  bool unknownFree_ = false;  // freeBitmap got a pointer the host never gave
};

}  // namespace host
