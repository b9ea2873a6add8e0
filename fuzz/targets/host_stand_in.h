// A host for the robustness checks: it builds a LoadContext over a file image
// in memory (or names a missing file), answers allocBitmap, freeBitmap and
// progress while recording them, calls the exports, and after every call
// checks what a host relies on: an allowed result code, freeBitmap exactly
// as the load's outcome demands, its ImageList intact with at most the one
// new record, sane progress reports, no exception, and (through the
// allocation-failure switch) nothing of the plug-in's left allocated once
// the host has destroyed what it was handed.
#pragma once

#include "fuzz/targets/file_image.h"
#include "plugin/host_records.h"
#include "plugin/result_codes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelp::fuzz {

class HostStandIn {
 public:
  // `image.bytes` must outlive the stand-in when the input is memory. For a
  // file input the stand-in writes the bytes to `scratchPath` (extended with
  // zeros to image.fileLength) and names that path in its calls.
  explicit HostStandIn(const FileImage& image, std::string scratchPath = {});
  ~HostStandIn();
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  enum Call : std::uint32_t {
    getFileInfoCall = 0,
    loadImageDataCall = 1,
    loadImageThumbnailCall = 2,
    getFilterInfoCall = 3,
  };

  // One export call with every check. The text describes the first broken
  // rule; empty when the call behaved.
  std::string call(Call which);
  // GetFilterInfo (into a list shaped like the image list), GetFileInfo,
  // LoadImageData and LoadImageThumbnail in turn; the first fault.
  std::string callAll();

  // The host has no memory for the bitmap: allocBitmap answers null.
  bool refuseBitmap = false;
  // Fail the n-th allocation (counted from 1) of the next call; 0 for none.
  std::uint32_t failAllocation = 0;

  ResultCode lastResult = 0;
  // Allocations the plug-in made through platform::allocate and
  // VirtualAlloc in the last call.
  long lastAllocationCount = 0;
  // Whether the last call reached the host's allocBitmap.
  bool reachedBitmap() const { return bitmapCalls > 0; }
  // The pixels of the last successful load, copied before the host drops the
  // record, when keepPixels is set.
  bool keepPixels = false;
  std::vector<std::uint8_t> deliveredPixels;

 private:
  struct Snapshot {
    std::uint32_t count;
    std::uint32_t capacity;
    std::vector<void*> items;
  };

  static void* KELP_CDECL allocBitmapCallback(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
  static void KELP_CDECL freeBitmapCallback(void* pixels);
  static std::uint8_t KELP_CDECL progressCallback(ProgressInfo* info);
  static FilterEntry* KELP_CDECL registerFilterCallback(std::uint32_t formatId, std::uint32_t filterFlags,
                                                        std::int32_t third, const char* signaturePattern,
                                                        const char* extension, const char* filterText,
                                                        const char* moduleName);
  std::string callGetFilterInfo();

  void beginCall();
  Snapshot snapshotList() const;
  std::string checkLoad(ResultCode result, const Snapshot& before, bool injected);
  std::string checkBitmapAccounting(ResultCode result) const;
  std::string checkAppendedRecord(const Snapshot& before);
  void noteProgress(const ProgressInfo& info);
  void destroyAppendedRecords(std::uint32_t keep);

  bool writeScratchFile();

  const FileImage& image;
  const std::string scratchPath;
  std::string setupFault;
  LoadContext context{};
  SizeRequest request{};
  std::vector<void*> ownItems;  // the host's own list entries, which must survive

  // Per call.
  int bitmapCalls = 0;
  int freeCalls = 0;
  void* bitmap = nullptr;
  void* freedPointer = nullptr;
  std::int32_t bitmapWidth = 0, bitmapHeight = 0, bitmapBits = 0;
  int progressCalls = 0;
  bool cancelled = false;
  std::string progressFault;
  int registrations = 0;
  std::string registrationFault;

  static HostStandIn* active;
};

}  // namespace kelp::fuzz
