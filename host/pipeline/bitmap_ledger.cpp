/*
 * Serves the plug-in's bitmap callbacks and records each call for judgement after the load. The
 * callbacks carry no user pointer, so they find their ledger through a thread-local that Scope
 * sets. Blocks stay in outstanding_ until the plug-in frees them, adopt hands them over, or the
 * destructor releases them.
 */
#include "host/pipeline/bitmap_ledger.h"

#include "host/pipeline/bitmap_memory.h"

#include <cstdlib>
#include <limits>

namespace host {

namespace {

thread_local BitmapLedger* currentLedger = nullptr;

}  // namespace

// The previous ledger is remembered, so scopes can nest and must end in reverse order.
BitmapLedger::Scope::Scope(BitmapLedger& ledger) : previous_(currentLedger) { currentLedger = &ledger; }

BitmapLedger::Scope::~Scope() { currentLedger = previous_; }

BitmapLedger::~BitmapLedger() {
  for (const BitmapBlock& block : outstanding_) releaseBitmapBlock(block.pixels, block.size);
}

std::size_t BitmapLedger::bitmapSize(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
  // Rows are padded to whole 32-bit words: width 5 at 24 bits is 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  std::uint64_t stride = (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
  // This cannot wrap: the largest stride is just under 2^33 and the largest height just under
  // 2^31, so the product stays below 2^64.
  std::uint64_t size = stride * static_cast<std::uint64_t>(height);
  if (size > std::numeric_limits<std::size_t>::max() / 2) return 0;
  return static_cast<std::size_t>(size);
}

void* KELP_CALL BitmapLedger::allocateBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  BitmapLedger* ledger = currentLedger;
  if (ledger == nullptr) return nullptr;
  ++ledger->allocateCalls_;
  std::size_t size = bitmapSize(width, height, bitsPerPixel);
  void* pixels = size == 0 ? nullptr : allocateBitmapBlock(size);
  // Null is recorded too, because a failed allocation still has to be answered by one freeBitmap
  // call with that null.
  ledger->allocated_ = pixels;
  if (pixels != nullptr) ledger->outstanding_.push_back({pixels, size});
  return pixels;
}

void KELP_CALL BitmapLedger::freeBitmap(void* pixels) {
  BitmapLedger* ledger = currentLedger;
  if (ledger == nullptr) return;
  // Recorded before any lookup, so that null and unknown pointers count as calls as well.
  ledger->freed_.push_back(pixels);
  if (pixels == nullptr) return;
  for (auto block = ledger->outstanding_.begin(); block != ledger->outstanding_.end(); ++block) {
    if (block->pixels == pixels) {
      // The size comes from the ledger because the plug-in passes only the pointer, and the
      // release needs both.
      releaseBitmapBlock(pixels, block->size);
      ledger->outstanding_.erase(block);
      return;
    }
  }
  ledger->unknownFree_ = true;
}

KelpAllocBitmapFunction BitmapLedger::allocateCallback() { return &BitmapLedger::allocateBitmap; }
KelpFreeBitmapFunction BitmapLedger::freeCallback() { return &BitmapLedger::freeBitmap; }

std::string BitmapLedger::checkAfterFailure() const {
  if (unknownFree_) return "freeBitmap received a block the host never allocated";
  if (allocateCalls_ > 1) return "allocBitmap was called " + std::to_string(allocateCalls_) + " times";
  // A load that failed before asking for a bitmap owes no freeBitmap call.
  if (allocateCalls_ == 0) return freed_.empty() ? "" : "freeBitmap was called although no bitmap was requested";
  if (freed_.size() != 1) return "freeBitmap was called " + std::to_string(freed_.size()) + " times, not once";
  if (freed_[0] != allocated_) return "freeBitmap did not receive the bitmap of the failed load";
  if (!outstanding_.empty()) return "the bitmap of the failed load was not given back";
  return "";
}

std::string BitmapLedger::checkAfterSuccess(const void* delivered) const {
  if (unknownFree_) return "freeBitmap received a block the host never allocated";
  if (allocateCalls_ != 1) return "allocBitmap was called " + std::to_string(allocateCalls_) + " times, not once";
  // After a success the single call must carry null: the bitmap itself stays with the host.
  if (freed_.size() != 1 || freed_[0] != nullptr) return "freeBitmap was not called exactly once with null";
  if (outstanding_.size() != 1 || outstanding_[0].pixels != delivered)
    return "the delivered picture does not point at the host's bitmap";
  return "";
}

BitmapBlock BitmapLedger::adopt(const void* pixels) {
  for (auto block = outstanding_.begin(); block != outstanding_.end(); ++block) {
    if (block->pixels == pixels) {
      BitmapBlock adopted = *block;
      outstanding_.erase(block);
      return adopted;
    }
  }
  // An unknown pointer gives an empty block and leaves the ledger as it was.
  return {};
}

}  // namespace host
