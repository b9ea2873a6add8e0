/*
 * Plays the host for the plug-in's four exports and judges what they do. The constructor turns a
 * decoded input into the load context and image list a host would pass; each call then snapshots
 * that state, runs one export, compares result, list, bitmap and progress reports with the rules,
 * and gives back what was appended. The answer is the first broken rule as text, or an empty
 * string. The callbacks note facts in the object that `active` names, so a call must set it first,
 * and the checks must run before the cleanup that destroys the records they read.
 */
#include "fuzz/targets/host_stand_in.h"

#include "image/image_record.h"
#include "platform/fault_injection.h"
#include "plugin/entry_points.h"
#include "plugin/pcd_info.h"
#include "plugin/progress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

extern "C" {
// C linkage leaves parameter types out of the symbol, so the linker would accept a declaration
// here that disagrees with the definition. These parameter lists must stay in step with the
// exports.
KELP_CDECL std::uint32_t GetFilterInfo(kelp::RegisterFilterFunction registerFilter, kelp::FilterList* list);
KELP_CDECL std::uint32_t GetFileInfo(const char* path, kelp::LoadContext* context, glib::PCDInfo** info);
KELP_CDECL std::uint32_t LoadImageData(const char* path, kelp::LoadContext* context, kelp::SizeRequest* request);
KELP_CDECL std::uint32_t LoadImageThumbnail(const char* path, kelp::LoadContext* context);
}

namespace kelp::fuzz {
namespace {

// Also passed as the path when the bytes come from memory: a plug-in that opened the path instead
// of reading memData would then answer MISS, which checkLoad rejects because the input exists.
constexpr const char* missingPath = "kelp-fuzz-no-such-file.pcd";
// Handed over in the context and expected back in each report's userValue; noteProgress compares
// the two.
constexpr std::uint32_t progressUser = 0xC0FFEE01u;
constexpr std::uint32_t hostItemCount = 2;
// A step the list cannot grow by. 32-bit: append would ask realloc for
// 0xFFFFFFF0 bytes, more than a 32-bit process can ever have, so the host's
// heap refuses it. 64-bit: the capacity would reach 2^32, past its field.
constexpr std::uint32_t hopelessGrowStep = sizeof(void*) == 4 ? 0xFFFFFFF0u / sizeof(void*) - hostItemCount
                                                              : UINT32_MAX - hostItemCount + 1;
// The least input, in bytes, for which a load may answer RCOK.
constexpr std::uint32_t headerSize = 6144;
constexpr std::uint32_t orientationOffset = 3586;
// Stand for images the host already holds. Their addresses are what the checks compare; the values
// are not used.
int hostItems[hostItemCount];
int hostFilterEntry;

// Every byte of the context but the list's count, capacity and items block,
// which append may change, stays as the host set it.
bool contextUnchanged(const LoadContext& before, const LoadContext& after) {
  // Starts from the state after the call and puts the three permitted fields back to their old
  // values, so the one memcmp still covers everything else, including growStep and the 0xA5
  // patterns.
  LoadContext expected = after;
  expected.images.count = before.images.count;
  expected.images.capacity = before.images.capacity;
  expected.images.items = before.images.items;
  return std::memcmp(&expected, &before, sizeof(LoadContext)) == 0;
}

// Lists the sizes lying down, so 768 by 512 passes and 512 by 768 does not. A picture on its side
// must still ask for its bitmap lying down; the swap shows up in the appended record instead.
bool isLevelSize(std::int32_t width, std::int32_t height) {
  static constexpr std::int32_t sizes[7][2] = {{96, 64},    {192, 128},   {384, 256},  {768, 512},
                                               {1536, 1024}, {3072, 2048}, {6144, 4096}};
  for (const auto& size : sizes)
    if (size[0] == width && size[1] == height) return true;
  return false;
}

// The host destroys a PCDInfo as its own compiler's virtual delete does:
// slot 0 of the table at byte 0, thiscall, flags 1.
void destroyLikeTheHost(glib::PCDInfo* info) {
  // Reads the table pointer out of the object's first bytes rather than using C++ delete, so the
  // test depends on the memory layout that a host relies on.
  const glib::DispatchTable* table = *reinterpret_cast<const glib::DispatchTable* const*>(info);
  table->deletingDestructor(info, 1);
}

const char* callName(HostStandIn::Call which) {
  switch (which) {
    case HostStandIn::getFileInfoCall: return "GetFileInfo";
    case HostStandIn::loadImageDataCall: return "LoadImageData";
    case HostStandIn::loadImageThumbnailCall: return "LoadImageThumbnail";
    case HostStandIn::getFilterInfoCall: return "GetFilterInfo";
  }
  return "?";
}

}  // namespace

HostStandIn* HostStandIn::active = nullptr;

// Inside the body `image` is the parameter, so memData points into the caller's vector: the caller
// must keep that FileImage alive and unchanged as long as this object makes calls.
HostStandIn::HostStandIn(const FileImage& image, std::string scratchPath)
    : image(image), scratchPath(std::move(scratchPath)) {
  // A failure is kept rather than thrown; callAll and call return it before they reach an export.
  if (image.source == Source::file && !writeScratchFile()) setupFault = "the scratch file could not be written";
  const CallOptions& options = image.options;
  context.allocBitmap = allocBitmapCallback;
  context.freeBitmap = freeBitmapCallback;
  // Without a callback `cancelled` stays false, so checkLoad then treats a USRA answer as a fault.
  context.progress = options.has(withProgress) ? progressCallback : nullptr;
  context.progressUser = progressUser;
  // For a file or a missing file the block is null with size 0, which leaves the plug-in the path
  // alone.
  context.memData = image.fromMemory() ? image.bytes.data() : nullptr;
  context.memSize = image.fromMemory() ? static_cast<std::uint32_t>(image.bytes.size()) : 0;
  context.wants32Bit = options.has(wants32Bit) ? 1 : 0;
  context.hasThumbSize = options.has(withThumbSize) ? 1 : 0;
  // The same two numbers as the size request, set even when hasThumbSize is 0. With wideSizes a
  // value of 32767 becomes 0x7FFF7FFF, that is 2147450879, which strains any arithmetic on sizes.
  context.thumbWidth = options.width();
  context.thumbHeight = options.height();

  // Host-owned bytes hold a pattern that the plug-in must leave alone.
  std::memset(context.hostReserved0, 0xA5, sizeof context.hostReserved0);
  std::memset(context.hostReserved56, 0xA5, sizeof context.hostReserved56);
  context.hostReserved69 = context.hostReserved71 = 0xA5;
  std::memset(context.images.hostReserved0, 0xA5, sizeof context.images.hostReserved0);
  std::memset(context.images.hostReserved12, 0xA5, sizeof context.images.hostReserved12);
  context.images.ownsItems = 1;
  std::memset(context.images.padding21, 0xA5, sizeof context.images.padding21);

  ImageList& list = context.images;
  list.count = hostItemCount;
  // A full list has capacity 2 for its 2 items, otherwise 4. With the ordinary step of 3 a full
  // list must go from capacity 2 to 5.
  list.capacity = options.has(fullImageList) ? hostItemCount : hostItemCount + 2;
  list.growStep = options.has(listCannotGrow) ? hopelessGrowStep : 3;
  // Must come from the C heap: append may replace this block, and the destructor passes whatever
  // block the list then holds to std::free.
  list.items = static_cast<void**>(std::malloc(list.capacity * sizeof(void*)));
  for (std::uint32_t i = 0; i < hostItemCount; ++i) {
    list.items[i] = &hostItems[i];
    ownItems.push_back(&hostItems[i]);
  }
}

// The bytes, then zeros up to fileLength as a hole that takes no disk space.
bool HostStandIn::writeScratchFile() {
  if (scratchPath.empty()) return false;
  std::FILE* file = std::fopen(scratchPath.c_str(), "wb");
  if (file == nullptr) return false;
  // The whole vector is written as one element, so anything but 1 means a short write. An empty
  // vector is skipped because fwrite answers 0 for a size of 0.
  const bool written = image.bytes.empty() || std::fwrite(image.bytes.data(), image.bytes.size(), 1, file) == 1;
  // fclose comes first in the condition so that the file is closed even after a failed write; it
  // also reports errors that appear when buffered bytes are flushed.
  if (std::fclose(file) != 0 || !written) return false;
  if (image.fileLength <= image.bytes.size()) return true;
  std::error_code error;
  // The overload with an error code reports failure without throwing, so it ends up as a setup
  // fault like the others.
  std::filesystem::resize_file(scratchPath, image.fileLength, error);
  return !error;
}

HostStandIn::~HostStandIn() {
  // Needs the items block, so it comes before the free. Records from finished calls are already
  // gone; the host's own two items are not records and must be left out.
  destroyAppendedRecords(hostItemCount);
  std::free(context.images.items);
}

void* KELP_CDECL HostStandIn::allocBitmapCallback(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  HostStandIn& host = *active;
  // The request is noted before it is judged, so checkBitmapAccounting can name a wrong size or
  // depth even when the answer was null.
  ++host.bitmapCalls;
  host.bitmapWidth = width;
  host.bitmapHeight = height;
  host.bitmapBits = bitsPerPixel;
  // The size test also guards the multiplication below: negative or huge values stop here, and the
  // largest block is 6144 * 4096 * 4 = 100663296 bytes.
  if (host.refuseBitmap || !isLevelSize(width, height) || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  // Exactly the bytes the rules promise, so that a write beyond them is caught.
  host.bitmap = std::malloc(static_cast<std::size_t>(width) * height * (bitsPerPixel / 8));
  return host.bitmap;
}

void KELP_CDECL HostStandIn::freeBitmapCallback(void* pixels) {
  // Notes the pointer without freeing it. The checks can then compare it with the bitmap and count
  // repeated calls; `call` frees the bitmap of a failed load afterwards.
  HostStandIn& host = *active;
  ++host.freeCalls;
  host.freedPointer = pixels;
}

std::uint8_t KELP_CDECL HostStandIn::progressCallback(ProgressInfo* info) {
  HostStandIn& host = *active;
  host.noteProgress(*info);
  ++host.progressCalls;
  // The count is already raised, so it is at least 1 and a cancelAtReport of 0 matches no report.
  // With 3, the third report of a call is answered with 0; beginCall starts the count again for
  // the next export.
  if (host.progressCalls == host.image.options.cancelAtReport) {
    host.cancelled = true;
    return 0;
  }
  return 1;
}

FilterEntry* KELP_CDECL HostStandIn::registerFilterCallback(std::uint32_t formatId, std::uint32_t filterFlags,
                                                            std::int32_t third, const char* signaturePattern,
                                                            const char* extension, const char* filterText,
                                                            const char* moduleName) {
  HostStandIn& host = *active;
  // Counts calls and keeps a mismatch for callGetFilterInfo to report, since a callback can only
  // answer with an entry. A later correct registration does not clear an earlier mismatch.
  ++host.registrations;
  static constexpr char pattern[] = "*32\xFF*2016?PCD_IPI";
  if (formatId != 0x504344 || filterFlags != 0x807 || third != -1 || std::strcmp(signaturePattern, pattern) != 0 ||
      std::strcmp(extension, "pcd") != 0 || std::strcmp(filterText, "|PCD - Kodak Photo CD|*.pcd") != 0 ||
      std::strcmp(moduleName, "kelp") != 0)
    host.registrationFault = "GetFilterInfo registered other values than the format's";
  // The address serves as a mark: callGetFilterInfo looks for this very pointer at the end of the
  // list.
  return reinterpret_cast<FilterEntry*>(&hostFilterEntry);
}

// The host's filter list has the image list's shape and fullness; the entry
// lands at its end, or, when the list cannot grow, nothing changes.
std::string HostStandIn::callGetFilterInfo() {
  active = this;
  registrations = 0;
  registrationFault.clear();
  FilterList list = context.images;
  // The copy gets its own block. If it shared the image list's, growing it could move or free the
  // block that context.images still points to.
  list.items = static_cast<void**>(std::malloc(list.capacity * sizeof(void*)));
  std::memcpy(list.items, context.images.items, list.count * sizeof(void*));
  const FilterList before = list;
  const long heldBefore = platform::faults::outstandingBlocks();
  std::uint32_t count = 0;
  std::string fault;
  try {
    count = GetFilterInfo(registerFilterCallback, &list);
  } catch (...) {
    fault = "an exception left the export";
  }
  // True for exactly one more entry. Any other change of the count falls to the branch below that
  // demands an unchanged count when the list did not grow.
  const bool grew = list.count == before.count + 1;
  if (!fault.empty()) {
    // reported as it is
  } else if (registrations != 1) {
    fault = "the format was not registered exactly once";
  } else if (!registrationFault.empty()) {
    fault = registrationFault;
  } else if (count != list.count) {
    fault = "the count answered is not the list's";
  } else if (grew ? list.items[before.count] != &hostFilterEntry : list.count != before.count) {
    fault = "the host's entry was not appended";
  } else if (!grew && (list.capacity != before.capacity || list.items != before.items)) {
    fault = "a list that could not grow was changed";
  } else if (!grew && !(image.options.has(fullImageList) && image.options.has(listCannotGrow))) {
    // Staying the same size is accepted only when both flags are set: a list that is full but has
    // the step 3 must take the entry.
    fault = "a list with room or a heap to grow it did not take the entry";
  } else if (list.capacity != before.capacity && list.capacity != before.capacity + list.growStep) {
    fault = "the list grew by other than its step";
  } else if (platform::faults::outstandingBlocks() != heldBefore) {
    fault = "memory of the plug-in's is still allocated after the call";
  }
  // Runs only while no fault was found, which means the list still has at least its earlier
  // entries to read.
  for (std::uint32_t i = 0; fault.empty() && i < before.count; ++i)
    if (list.items[i] != context.images.items[i]) fault = "an entry the host already had was changed";
  std::free(list.items);
  return fault.empty() ? std::string() : "GetFilterInfo: " + fault;
}

void HostStandIn::noteProgress(const ProgressInfo& info) {
  // Keeps the first fault of a call, so later reports cannot overwrite the cause.
  if (!progressFault.empty()) return;
  const char* text = info.text.data;
  if (info.flag != 1 || info.userValue != progressUser) {
    progressFault = "a progress report without flag 1 or the host's value";
  } else if (text == nullptr || (std::strcmp(text, "loading...") != 0 && std::strcmp(text, "prepare...") != 0)) {
    progressFault = "a progress report with a text other than loading... or prepare...";
  } else if (info.text.count != std::strlen(text) + 1) {
    // The count includes the closing zero: both permitted texts have 10 characters, so it must be
    // 11.
    progressFault = "a progress text whose count does not match it";
  } else if (info.current != ProgressInfo::startReport && info.current != ProgressInfo::endReport &&
             (info.current < 1 || static_cast<std::uint32_t>(info.current) > info.total)) {
    // The start and end markers are exempt; for other reports with a total of 4, positions 1 to 4
    // pass and 0 or 5 do not.
    progressFault = "a progress position outside 1 to total";
  }
}

void HostStandIn::beginCall() {
  active = this;
  // Clears what the previous export left, so that its bitmap and counts are not held against this
  // one. The old bitmap needs no free here because `call` has already disposed of it.
  bitmapCalls = freeCalls = progressCalls = 0;
  bitmap = freedPointer = nullptr;
  bitmapWidth = bitmapHeight = bitmapBits = 0;
  cancelled = false;
  progressFault.clear();
  // Rebuilt for each call because the plug-in gets a writable pointer; `call` later compares only
  // the reserved bytes, so width and height may change.
  request = SizeRequest{};
  std::memset(request.hostReserved0, 0xA5, sizeof request.hostReserved0);
  request.width = image.options.width();
  request.height = image.options.height();
}

HostStandIn::Snapshot HostStandIn::snapshotList() const {
  const ImageList& list = context.images;
  // Copies the pointers themselves, since append may move the block and leave a saved items
  // pointer stale.
  return {list.count, list.capacity, std::vector<void*>(list.items, list.items + list.count)};
}

std::string HostStandIn::checkBitmapAccounting(ResultCode result) const {
  if (bitmapCalls > 1) return "allocBitmap called more than once";
  if (bitmapCalls == 0) {
    if (freeCalls != 0) return "freeBitmap called by a load that never asked for a bitmap";
    if (result == RCOK) return "RCOK without a bitmap";
    return {};
  }
  // One freeBitmap call is due after every allocBitmap call, whatever the outcome. Its argument
  // tells the cases apart: null after success or a refused bitmap, the bitmap itself after a
  // failed load.
  if (freeCalls != 1) return "freeBitmap not called exactly once after allocBitmap";
  if (bitmap == nullptr) {
    if (freedPointer != nullptr) return "freeBitmap given a pointer although allocBitmap answered null";
    if (result != OMEM) return "a refused bitmap did not end the load with OMEM";
  } else if (result == RCOK) {
    if (freedPointer != nullptr) return "a successful load gave its bitmap back through freeBitmap";
  } else if (freedPointer != bitmap) {
    return "a failed load did not give its bitmap back through freeBitmap";
  }
  const std::int32_t expectedBits = context.wants32Bit != 0 ? 32 : 24;
  if (bitmapBits != expectedBits) return "the bitmap was asked for at the wrong depth";
  if (!isLevelSize(bitmapWidth, bitmapHeight)) return "the bitmap was asked for at a size that no level has";
  return {};
}

std::string HostStandIn::checkAppendedRecord(const Snapshot& before) {
  const ImageList& list = context.images;
  // Valid only after checkLoad has found RCOK with exactly one new item, which then sits at the
  // old count.
  auto* record = static_cast<const glib::ImageRecord*>(list.items[before.count]);
  if (record == nullptr) return "a null record was appended";
  const bool sameShape = record->width == bitmapWidth && record->height == bitmapHeight;
  // For a picture on its side, a 768 by 512 bitmap may have a record of 512 by 768.
  const bool turned = record->width == bitmapHeight && record->height == bitmapWidth;
  if (record->pixels != bitmap || record->ownsData != 0 || record->metafile != nullptr)
    return "the record does not refer to the host's bitmap without owning it";
  if (record->bitsPerPixel != bitmapBits || record->rowsAligned != 1 || !(sameShape || turned))
    return "the record's depth or size differs from the bitmap's";
  if (turned && !sameShape) {
    // The low two bits of the byte hold the orientation. Data that ends before it counts as 0, so
    // a swapped record is then a fault.
    const std::uint8_t orientation = image.bytes.size() > orientationOffset ? image.bytes[orientationOffset] & 3 : 0;
    if (orientation != 1 && orientation != 3) return "a picture was turned that does not lie on its side";
  }
  return {};
}

std::string HostStandIn::checkLoad(ResultCode result, const Snapshot& before, bool injected) {
  // OMEM is acceptable for three reasons: an injected failure that was really reached, a refused
  // bitmap, or a full list whose step cannot be satisfied.
  const bool allowedOutOfMemory =
      injected || refuseBitmap || (image.options.has(fullImageList) && image.options.has(listCannotGrow));
  if (result == MISS && image.exists()) return "MISS for an input that exists";
  // The rule runs one way: USRA needs a cancel, but a cancelled load may end with another result,
  // such as BADI.
  if (result == USRA && !cancelled) return "USRA although the host never cancelled";
  if (result == USRA && bitmapCalls > 0) return "USRA after the reading, when the bitmap had been asked for";
  if (result == OMEM && !allowedOutOfMemory) return "OMEM with memory to spare";
  if (result == IERR && !injected) return "IERR with memory to spare";
  if (result != RCOK && result != BADI && result != MISS && result != USRA && result != OMEM && result != IERR)
    return "a result that is not one of the six codes";
  // fileLength counts as well, because a sparse file can hold a few bytes and still reach past the
  // header with zeros.
  if (result == RCOK && image.exists() && image.bytes.size() < headerSize && image.fileLength < headerSize)
    return "RCOK for a file without a header";

  const ImageList& list = context.images;
  const std::uint32_t expectedCount = before.count + (result == RCOK ? 1 : 0);
  // Settles the count before the later checks index the list by it.
  if (list.count != expectedCount) return result == RCOK ? "RCOK without exactly one new record" : "a failed load appended";
  if (list.capacity < list.count) return "the list holds more items than its capacity";
  if (list.capacity != before.capacity && list.capacity != before.capacity + list.growStep)
    return "the list grew by other than its step";
  for (std::uint32_t i = 0; i < before.count; ++i)
    if (list.items[i] != before.items[i]) return "an item the host already had was changed";
  if (!progressFault.empty()) return progressFault;
  std::string fault = checkBitmapAccounting(result);
  if (fault.empty() && result == RCOK) fault = checkAppendedRecord(before);
  return fault;
}

void HostStandIn::destroyAppendedRecords(std::uint32_t keep) {
  ImageList& list = context.images;
  // Drops records from the end and lowers the count as it goes, so a repeated call with the same
  // `keep` does nothing.
  while (list.count > keep) {
    auto* record = static_cast<glib::ImageRecord*>(list.items[--list.count]);
    if (record == nullptr) continue;
    // Saved now because the record is destroyed and released before its pixels are freed.
    void* pixels = record->pixels;
    if (keepPixels && pixels != nullptr) {
      const auto* first = static_cast<const std::uint8_t*>(pixels);
      // Copied before the free. The product of width and height is the same for a turned record,
      // so the size matches the bitmap either way.
      deliveredPixels.assign(first, first + static_cast<std::size_t>(record->width) * record->height *
                                                (record->bitsPerPixel / 8));
    }
    // What a list that owns its items does when it drops a record.
    record->~ImageRecord();
    // The record goes back through the plug-in's allocator, whose outstanding blocks are counted,
    // while the pixels came from this host's malloc and need std::free.
    platform::release(record);
    std::free(pixels);  // the host's bitmap, which the record only referred to
  }
}

std::string HostStandIn::call(Call which) {
  if (!setupFault.empty()) return setupFault;
  if (which == getFilterInfoCall) return callGetFilterInfo();
  beginCall();
  const Snapshot before = snapshotList();
  const LoadContext contextBefore = context;
  const SizeRequest requestBefore = request;
  // Taken before the export runs; the comparison at the end comes after the info record and
  // appended records are destroyed, so what remains is a leak.
  const long heldBefore = platform::faults::outstandingBlocks();
  const char* path = image.source == Source::file ? scratchPath.c_str() : missingPath;
  platform::faults::reset();
  // Turns a number counted from 1 into the allocations that succeed first: to fail the fourth, 3
  // go through.
  if (failAllocation != 0) platform::faults::failAfter(static_cast<long>(failAllocation) - 1);

  std::string fault;
  glib::PCDInfo* info = reinterpret_cast<glib::PCDInfo*>(&hostItems[0]);  // must be overwritten
  ResultCode result = 0;
  try {
    switch (which) {
      case getFileInfoCall: result = GetFileInfo(path, &context, &info); break;
      case loadImageDataCall:
        result = LoadImageData(path, &context, image.options.has(nullRequest) ? nullptr : &request);
        break;
      case loadImageThumbnailCall: result = LoadImageThumbnail(path, &context); break;
      case getFilterInfoCall: break;
    }
  } catch (...) {
    fault = "an exception left the export";
  }
  lastAllocationCount = platform::faults::allocationCount();
  // Asking for a failure is not enough. If the fourth allocation is to fail but the export made
  // only three, nothing was injected and an OMEM answer remains a fault.
  const bool injected = failAllocation != 0 && lastAllocationCount >= static_cast<long>(failAllocation);
  // Ends the injection before the checks and cleanup; the count has to be read first.
  platform::faults::reset();
  lastResult = result;

  if (fault.empty() && !contextUnchanged(contextBefore, context)) fault = "the context changed beyond its list";
  if (fault.empty() && std::memcmp(request.hostReserved0, requestBefore.hostReserved0, sizeof request.hostReserved0) != 0)
    fault = "the host's bytes of the size request changed";
  if (which == getFileInfoCall) {
    if (fault.empty() && info == reinterpret_cast<glib::PCDInfo*>(&hostItems[0]))
      fault = "GetFileInfo stored no record";
    else if (fault.empty() && info == nullptr && result != OMEM)
      fault = "GetFileInfo stored null without OMEM";
    if (fault.empty() && result == OMEM && !injected) fault = "OMEM with memory to spare";
    if (fault.empty() && result == MISS && image.exists()) fault = "MISS for an input that exists";
    // From memory, 3586 bytes give RCOK and 3585 give BADI. A named file gives RCOK at any length.
    if (fault.empty() && image.exists() && !injected) {
      // The probe can position a memory stream at the orientation byte exactly
      // when the data reaches it; a file stream seeks past the end as well.
      ResultCode expected = !image.fromMemory() || image.bytes.size() >= orientationOffset ? RCOK : BADI;
      if (result != expected) fault = "GetFileInfo's result does not follow from the input's length";
    }
    // A BADI answer is still held to this rule: its record must carry the description too.
    if (fault.empty() && info != nullptr && result != MISS && result != OMEM &&
        (info->description == nullptr || std::strcmp(info->description, "Kodak Photo CD") != 0))
      fault = "GetFileInfo's record lacks its description";
    if (info != nullptr && info != reinterpret_cast<glib::PCDInfo*>(&hostItems[0])) destroyLikeTheHost(info);
  } else if (fault.empty()) {
    fault = checkLoad(result, before, injected);
  }
  // After RCOK the appended record refers to the bitmap and destroyAppendedRecords frees it;
  // freeing it here as well would free it twice.
  if (which != getFileInfoCall && bitmap != nullptr && result != RCOK) std::free(bitmap);
  destroyAppendedRecords(before.count);
  if (fault.empty() && platform::faults::outstandingBlocks() != heldBefore)
    fault = "memory of the plug-in's is still allocated after the call";
  if (!fault.empty()) return std::string(callName(which)) + ": " + fault;
  return {};
}

std::string HostStandIn::callAll() {
  const CallOptions& options = image.options;
  if (!setupFault.empty()) return setupFault;
  // Runs without an injected failure, as the input format can name only the three calls below.
  if (std::string fault = callGetFilterInfo(); !fault.empty()) return fault;
  for (Call which : {getFileInfoCall, loadImageDataCall, loadImageThumbnailCall}) {
    // Compares the number from the input with the enumerator, so the order of Call is part of the
    // input format. The value (1 << 12) | 4 selects LoadImageData and its fourth allocation; the
    // other calls get 0.
    failAllocation = options.failingCall() == which ? options.failingAllocation() : 0;
    std::string fault = call(which);
    if (!fault.empty()) return fault;
  }
  failAllocation = 0;
  return {};
}

}  // namespace kelp::fuzz
