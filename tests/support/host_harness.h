// A stand-in host for tests that drive kelp.so / kelp.dll the way an image
// application does: it loads the library by name, finds the four exports by
// plain name, builds the host records as raw bytes at their published
// offsets, and answers the plug-in's callbacks while recording every call.
//
// Nothing here includes the plug-in's own headers: the records are bytes, so
// a layout fault in the plug-in shows as a wrong byte instead of agreeing with
// itself.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// 32-bit x86 hosts call with cdecl; x86-64 has one convention per system.
#if defined(__i386__)
#define HOST_CDECL __attribute__((cdecl))
#else
#define HOST_CDECL
#endif

namespace harness {

// ---- Result codes as the host knows them (four-character codes, first letter
// in the most significant byte).
constexpr std::uint32_t RCOK = 0x52434F4Bu;
constexpr std::uint32_t BADI = 0x42414449u;
constexpr std::uint32_t MISS = 0x4D495353u;
constexpr std::uint32_t USRA = 0x55535241u;
constexpr std::uint32_t OMEM = 0x4F4D454Du;
constexpr std::uint32_t IERR = 0x49455252u;

// Four letters of a result code, for readable failure messages.
std::string codeText(std::uint32_t code);

// ---- Byte offsets of the host records, as a host of this build's width lays
// them out: each is named twice, the fixed 32-bit layout first, then the
// natural layout of a 64-bit process (8-byte pointers aligned to 8).
constexpr std::size_t pointerSize = sizeof(void*);
static_assert(pointerSize == 4 || pointerSize == 8);
constexpr std::size_t at(std::size_t offset32, std::size_t offset64) { return pointerSize == 4 ? offset32 : offset64; }

namespace loadContext {
constexpr std::size_t allocBitmap = at(12, 16);
constexpr std::size_t freeBitmap = at(16, 24);
constexpr std::size_t progress = at(20, 32);
constexpr std::size_t progressUser = at(24, 40);
constexpr std::size_t images = at(28, 48);
constexpr std::size_t memData = at(64, 88);
constexpr std::size_t wants32Bit = at(68, 96);
constexpr std::size_t hasThumbSize = at(70, 98);
constexpr std::size_t memSize = at(72, 100);
constexpr std::size_t thumbWidth = at(76, 104);
constexpr std::size_t thumbHeight = at(80, 108);
constexpr std::size_t size = at(84, 112);
}  // namespace loadContext

namespace sizeRequest {
constexpr std::size_t width = 12;
constexpr std::size_t height = 16;
constexpr std::size_t size = 20;
}  // namespace sizeRequest

namespace pointerList {
constexpr std::size_t count = 4;
constexpr std::size_t capacity = 8;
constexpr std::size_t growStep = 16;
constexpr std::size_t ownsItems = 20;
constexpr std::size_t items = 24;
constexpr std::size_t size = at(28, 32);
}  // namespace pointerList

// The plug-in's embedded text and byte containers: a table pointer, four
// 32-bit counts, the block.
namespace genContainer {
constexpr std::size_t count = at(4, 8);
constexpr std::size_t capacity = at(8, 12);
constexpr std::size_t initialCapacity = at(12, 16);
constexpr std::size_t growStep = at(16, 20);
constexpr std::size_t data = at(20, 24);
constexpr std::size_t size = at(24, 32);
}  // namespace genContainer

namespace pcdInfo {
constexpr std::size_t formatId = at(8, 12);
constexpr std::size_t hostDefined12 = at(12, 16);
constexpr std::size_t hostDefined16 = at(16, 20);
constexpr std::size_t hostDefined20 = at(20, 24);
constexpr std::size_t hostDefined24 = at(24, 28);
constexpr std::size_t fileSize = at(28, 32);
constexpr std::size_t hostDefined32 = at(32, 36);  // five 32-bit words
constexpr std::size_t hostDefined52 = at(52, 56);
constexpr std::size_t hostDefined56 = at(56, 60);
constexpr std::size_t hostDefined57 = at(57, 61);
constexpr std::size_t hostDefined58 = at(58, 62);
constexpr std::size_t hostDefined60 = at(60, 64);
constexpr std::size_t hostDefined64 = at(64, 68);
constexpr std::size_t fileTime = at(68, 72);
constexpr std::size_t description = at(72, 80);
constexpr std::size_t extraText = at(76, 88);
constexpr std::size_t hostDefined80 = at(80, 96);
constexpr std::size_t width = at(88, 104);
constexpr std::size_t height = at(92, 108);
constexpr std::size_t hostDefined96 = at(96, 112);
constexpr std::size_t resolutions = at(100, 116);
constexpr std::size_t resolutionSize = 16;  // level 0, available 4, width 8, height 12
constexpr std::size_t size = at(216, 232);
}  // namespace pcdInfo

namespace progressInfo {
constexpr std::size_t total = 0;
constexpr std::size_t current = 4;
constexpr std::size_t userValue = 8;
constexpr std::size_t flag = 12;
constexpr std::size_t text = 16;  // an embedded string record
constexpr std::size_t textCount = text + genContainer::count;  // count, terminating zero included
constexpr std::size_t textData = text + genContainer::data;
}  // namespace progressInfo

namespace imageRecord {
constexpr std::size_t bitsPerPixel = 0;
constexpr std::size_t width = 4;
constexpr std::size_t height = 8;
constexpr std::size_t ownsData = 12;
constexpr std::size_t pixels = 16;
constexpr std::size_t metafile = at(20, 24);
constexpr std::size_t hostFlag1 = at(1048, 1056);
constexpr std::size_t hostFlag2 = at(1049, 1057);
constexpr std::size_t rowsAligned = at(1050, 1058);
constexpr std::size_t hostValue1 = at(1052, 1060);
constexpr std::size_t hostValue2 = at(1056, 1064);
constexpr std::size_t hostValue3 = at(1060, 1068);
constexpr std::size_t recordText = at(1068, 1080);   // an embedded string (genContainer)
constexpr std::size_t recordBytes = at(1092, 1112);  // an embedded byte array (genContainer)
constexpr std::size_t hostValue4 = at(1124, 1152);
constexpr std::size_t hostValue5 = at(1136, 1164);
constexpr std::size_t resolutionX = at(1144, 1176);
constexpr std::size_t resolutionY = at(1152, 1184);
}  // namespace imageRecord

// ---- Reading and writing little-endian fields of a raw record.
std::uint8_t u8At(const void* base, std::size_t offset);
std::uint32_t u32At(const void* base, std::size_t offset);
std::int32_t i32At(const void* base, std::size_t offset);
void* pointerAt(const void* base, std::size_t offset);
double doubleAt(const void* base, std::size_t offset);
void putU8(void* base, std::size_t offset, std::uint8_t value);
void putU32(void* base, std::size_t offset, std::uint32_t value);
void putI32(void* base, std::size_t offset, std::int32_t value);
void putPointer(void* base, std::size_t offset, const void* value);

// Host-owned bytes of every record built here are filled with this value, so a
// test can tell that the plug-in did not write them.
constexpr std::uint8_t hostFill = 0xA5;

// ---- The exports, as a host declares them.
using GetFilterInfoFunction = std::uint32_t(HOST_CDECL*)(void* registerFilter, void* filterList);
using GetFileInfoFunction = std::uint32_t(HOST_CDECL*)(const char* path, void* context, void** info);
using LoadImageDataFunction = std::uint32_t(HOST_CDECL*)(const char* path, void* context, void* request);
using LoadImageThumbnailFunction = std::uint32_t(HOST_CDECL*)(const char* path, void* context);

// kelp.so / kelp.dll loaded from the working directory (the bin folder) by
// dlopen("./kelp.so") or LoadLibraryA("kelp.dll"); unloaded on destruction.
class PluginLibrary {
 public:
  PluginLibrary();
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // True when the library and all four exports were found.
  bool ready() const;
  // What went wrong when not ready.
  const std::string& failure() const { return failureText; }
  // The names the library exports, read from its export table (PE) or its
  // dynamic symbol table (ELF, defined global symbols only).
  std::vector<std::string> exportedNames() const;

  GetFilterInfoFunction getFilterInfo = nullptr;
  GetFileInfoFunction getFileInfo = nullptr;
  LoadImageDataFunction loadImageData = nullptr;
  LoadImageThumbnailFunction loadImageThumbnail = nullptr;

 private:
  // Looks the four exports up by name through the platform's loader.
  using ExportLookup = void* (*)(void* handle, const char* name);
  void findExports(ExportLookup lookup);

  void* handle = nullptr;
  std::string failureText;
};

// ---- Raw host records.

// A PointerList as the host keeps it: 28 or 32 bytes (and some slack) whose
// host-owned bytes hold hostFill, with an items block from malloc that the
// plug-in may grow with realloc. Frees the items block (never the items).
class PointerListBuffer {
 public:
  PointerListBuffer(std::uint32_t count, std::uint32_t capacity, std::uint32_t growStep);
  ~PointerListBuffer();
  PointerListBuffer(const PointerListBuffer&) = delete;
  PointerListBuffer& operator=(const PointerListBuffer&) = delete;

  void* record() { return bytes.data(); }
  const std::uint8_t* raw() const { return bytes.data(); }
  std::uint32_t count() const { return u32At(bytes.data(), pointerList::count); }
  std::uint32_t capacity() const { return u32At(bytes.data(), pointerList::capacity); }
  void** items() const { return static_cast<void**>(pointerAt(bytes.data(), pointerList::items)); }
  // True when every host-owned byte and the slack still hold hostFill.
  bool hostBytesUntouched() const;

 private:
  std::vector<std::uint8_t> bytes;
};

// The records a load leaves in the context's ImageList, as the host sees them.
using ImageRecordDestroyer = void (*)(void* record);

// A LoadContext (84 or 112 bytes, and slack) with the recording callbacks installed,
// an empty ImageList (count 0, capacity 0, growStep 4, no block), file input,
// 24-bit output and no thumbnail size. Frees the ImageList's items block on
// destruction; a test that expects records passes a destroyer for them.
class LoadContextBuffer {
 public:
  LoadContextBuffer();
  ~LoadContextBuffer();
  LoadContextBuffer(const LoadContextBuffer&) = delete;
  LoadContextBuffer& operator=(const LoadContextBuffer&) = delete;

  void* record() { return bytes.data(); }
  const std::uint8_t* raw() const { return bytes.data(); }

  void setMemoryInput(const void* data, std::uint32_t size);
  void setWants32Bit(bool wanted);
  void setThumbSize(std::int32_t width, std::int32_t height);  // also sets hasThumbSize
  void clearThumbSize();
  void setProgressUser(std::uint32_t value);
  void setProgressCallback(bool enabled);

  std::uint32_t imageCount() const { return u32At(bytes.data(), loadContext::images + pointerList::count); }
  void* image(std::uint32_t index) const;
  // Called for each record left in the list when the buffer is destroyed.
  void setImageRecordDestroyer(ImageRecordDestroyer destroyer) { destroyRecord = destroyer; }
  // True when every byte outside the fields the plug-in may write (the
  // ImageList's count, capacity and items) still holds what was put there.
  bool hostBytesUntouched() const;

 private:
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> expected;
  ImageRecordDestroyer destroyRecord = nullptr;
};

// What a host's list does with a record it drops: the record's destructor
// frees the blocks of its string and byte array, then the record goes back
// to the shared heap. The bitmap stays with the host (ownsData is 0).
void destroyImageRecord(void* record);

// A context whose records are destroyed as a host's list would.
struct HostContext : LoadContextBuffer {
  HostContext() { setImageRecordDestroyer(&destroyImageRecord); }
};

// A 20-byte SizeRequest (and slack).
class SizeRequestBuffer {
 public:
  SizeRequestBuffer(std::int32_t width, std::int32_t height);
  void* record() { return bytes.data(); }
  std::int32_t width() const { return i32At(bytes.data(), sizeRequest::width); }
  std::int32_t height() const { return i32At(bytes.data(), sizeRequest::height); }
  bool hostBytesUntouched() const;

 private:
  std::vector<std::uint8_t> bytes;
};

// ---- Recording callbacks.

struct RegisterFilterCall {
  std::uint32_t formatId;
  std::uint32_t filterFlags;
  std::int32_t third;
  std::string signaturePattern;
  std::string extension;
  std::string filterText;
  std::string moduleName;
  void* entry;  // what the callback answered
};

struct AllocBitmapCall {
  std::int32_t width;
  std::int32_t height;
  std::int32_t bitsPerPixel;
  void* pixels;  // null when the test made the callback refuse
};

struct ProgressCall {
  std::uint32_t total;
  std::int32_t current;
  std::uint32_t userValue;
  std::uint8_t flag;
  std::string text;
};

// Everything the callbacks saw since the last reset. Bitmaps handed out by
// allocBitmap stay valid until reset or the end of the program.
struct CallbackLog {
  std::vector<RegisterFilterCall> registrations;
  std::vector<AllocBitmapCall> allocations;
  std::vector<void*> frees;
  std::vector<ProgressCall> progress;

  // allocBitmap answers null when set.
  bool refuseBitmap = false;
  // The progress call with this index (0 = the first) answers 0; -1: never.
  long cancelAtProgressCall = -1;
  // registerFilter answers this pointer when set, otherwise an address of its own.
  void* entryToReturn = nullptr;
};

CallbackLog& callbackLog();
// Clears the log, the settings and frees every bitmap handed out so far.
void resetCallbacks();

// Checks the one record a successful load left (its size and depth, the
// host's bitmap adopted without ownership, that bitmap handed back once as
// null) and answers its pixels.
std::vector<std::uint8_t> deliveredBitmap(const LoadContextBuffer& context, std::int32_t width, std::int32_t height,
                                          std::int32_t bitsPerPixel);

// The fixture of every host-side test that calls the plug-in: the library is
// loaded, and the callbacks start and end with an empty log.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.ready()) << plugin.failure();
    resetCallbacks();
  }
  void TearDown() override { resetCallbacks(); }

  PluginLibrary plugin;
};

extern "C" {
void* HOST_CDECL recordingRegisterFilter(std::uint32_t formatId, std::uint32_t filterFlags, std::int32_t third,
                                         const char* signaturePattern, const char* extension, const char* filterText,
                                         const char* moduleName);
void* HOST_CDECL recordingAllocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
void HOST_CDECL recordingFreeBitmap(void* pixels);
std::uint8_t HOST_CDECL recordingProgress(void* info);
}

// ---- Destroying a polymorphic plug-in record the way the host's compiler
// does: read the table pointer at byte 0, take its slot 0 and call it. 32-bit
// x86: `this` in ECX and `flags` on the stack; returns the number of stack
// bytes the callee left behind, 0 when it removed its argument as a thiscall
// function must. x86-64: `this` and `flags` in the first two argument
// registers, as a member function takes them; nothing is on the stack to
// remove, and the answer is 0.
std::uint32_t destroyThroughSlotZero(void* object, std::uint32_t flags);

// ---- Files for the plug-in to read (kelp_test::TempFile writes them).

// `size` zero bytes with the given bytes set at their offsets.
std::vector<std::uint8_t> bytesOfSize(std::size_t size, const std::map<std::size_t, std::uint8_t>& setBytes = {});

}  // namespace harness
