#include "host/pipeline/picture_loader.h"

#include "host/pipeline/bitmap_ledger.h"
#include "host/pipeline/bitmap_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace host {

namespace {

// What the progress callback needs. progressUser is 32 bits wide, too narrow
// for a pointer in a 64-bit process; the plug-in calls back on the thread
// that called it, so the load's state is this thread's while it runs.
struct ProgressState {
  ProgressListener* listener = nullptr;
  std::optional<LoadPhase> stoppedIn;
};

thread_local ProgressState* threadProgress = nullptr;

// Makes `state` the one this thread's progress reports go to during a load.
class ProgressScope {
 public:
  explicit ProgressScope(ProgressState* state) : previous_(threadProgress) { threadProgress = state; }
  ~ProgressScope() { threadProgress = previous_; }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgressState* previous_;
};

std::uint8_t KELP_CALL reportProgress(KelpProgressInfo* info) {
  ProgressState* state = threadProgress;
  if (state == nullptr || state->listener == nullptr) return 1;
  const LoadPhase phase = loadPhaseNamed(info->text.data);
  bool goOn = state->listener->onProgress(phase, info->current, info->total);
  // Only a step report can stop a load (start and end reports are asked too,
  // their answers ignored). Once the listener says stop it keeps saying so,
  // so the last such report names the step in which the load ended.
  if (!goOn && info->current > 0) state->stoppedIn = phase;
  return goOn ? 1 : 0;
}

// The image list of one context, its item block from malloc (the plug-in grows
// it with realloc of the same run-time).
class ImageList {
 public:
  explicit ImageList(KelpPointerList& list) : list_(list) {
    // Zeroed first, so a failed malloc leaves a null block with capacity 0.
    std::memset(&list_, 0, sizeof(list_));
    list_.growStep = 4;
    list_.items = static_cast<void**>(std::malloc(list_.growStep * sizeof(void*)));
    if (list_.items != nullptr) list_.capacity = list_.growStep;
  }
  ~ImageList() {
    // Records go before the block that holds their pointers; this runs on every return from
    // loadPicture, failures included.
    for (std::uint32_t i = 0; i < list_.count; ++i) releaseRecord(static_cast<KelpImageRecord*>(list_.items[i]));
    std::free(list_.items);
  }
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;

  std::uint32_t count() const { return list_.count; }
  KelpImageRecord* record(std::uint32_t index) const { return static_cast<KelpImageRecord*>(list_.items[index]); }

 private:
  static void freeBlock(void* block) { ::operator delete(block); }
  static void releaseRecord(KelpImageRecord* record) { kelpReleaseImageRecord(record, &ImageList::freeBlock); }

  KelpPointerList& list_;
};

// Size 0 is refused as well as one beyond the block; a block larger than the picture passes.
std::string checkRecord(const KelpImageRecord& record, std::size_t blockSize) {
  if (record.bitsPerPixel != 24 && record.bitsPerPixel != 32) return "the image record has an unknown depth";
  std::size_t size = BitmapLedger::bitmapSize(record.width, record.height, record.bitsPerPixel);
  if (size == 0 || size > blockSize) return "the image record describes more pixels than its bitmap holds";
  return "";
}

}  // namespace

LoadOutcome loadPicture(const PluginLibrary& plugin, const PluginInput& input, const LoadRequest& request,
                        ProgressListener* listener) {
  KelpLoadContext context;
  std::memset(&context, 0, sizeof(context));
  input.fillContext(context);
  ImageList images(context.images);
  BitmapLedger ledger;
  ProgressState progress;
  progress.listener = listener;
  context.allocBitmap = BitmapLedger::allocateCallback();
  context.freeBitmap = BitmapLedger::freeCallback();
  if (listener != nullptr) context.progress = &reportProgress;
  context.wants32Bit = request.wants32Bit ? 1 : 0;

  LoadOutcome outcome;
  {
    BitmapLedger::Scope scope(ledger);
    ProgressScope progressScope(&progress);
    switch (request.kind) {
      case LoadRequest::Kind::Base:
        outcome.result = plugin.loadImageData(input.path(), &context, nullptr);
        break;
      case LoadRequest::Kind::Size: {
        KelpSizeRequest size;
        std::memset(&size, 0, sizeof(size));
        size.width = request.width;
        size.height = request.height;
        outcome.result = plugin.loadImageData(input.path(), &context, &size);
        break;
      }
      case LoadRequest::Kind::Thumbnail:
        context.hasThumbSize = 1;
        context.thumbWidth = request.width;
        context.thumbHeight = request.height;
        outcome.result = plugin.loadImageThumbnail(input.path(), &context);
        break;
    }
  }
  outcome.stoppedIn = progress.stoppedIn;

  if (outcome.result != KELP_RCOK) {
    outcome.contractBreach = ledger.checkAfterFailure();
    if (outcome.contractBreach.empty() && images.count() != 0) outcome.contractBreach = "a failed load delivered a picture";
    return outcome;
  }
  if (images.count() != 1) {
    outcome.contractBreach = "a successful load delivered " + std::to_string(images.count()) + " pictures, not one";
    return outcome;
  }
  const KelpImageRecord& record = *images.record(0);
  outcome.contractBreach = ledger.checkAfterSuccess(record.pixels);
  if (outcome.contractBreach.empty()) {
    BitmapBlock block = ledger.adopt(record.pixels);
    outcome.contractBreach = checkRecord(record, block.size);
    outcome.picture.pixels = std::unique_ptr<std::uint8_t, FreeBlock>(static_cast<std::uint8_t*>(block.pixels),
                                                                      FreeBlock{&releaseBitmapBlock, block.size});
    outcome.picture.width = record.width;
    outcome.picture.height = record.height;
    outcome.picture.bitsPerPixel = record.bitsPerPixel;
    outcome.picture.stride = BitmapLedger::bitmapSize(record.width, 1, record.bitsPerPixel);
  }
  if (!outcome.contractBreach.empty()) outcome.picture = Picture();
  return outcome;
}

}  // namespace host
