/*
 * Loads the plug-in through the platform's loader, builds the host's records as raw bytes and
 * answers the plug-in's callbacks while logging them. A test hands a buffer's record to an export;
 * the callbacks write to one process-wide log, and deliveredBitmap then compares the image record
 * left in the context with that log. The buffers start from known bytes, so they can tell
 * afterwards which ones changed. Log and bitmaps outlive the buffers, so resetCallbacks has to run
 * between loads that are checked separately.
 */
#include "tests/support/host_harness.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#endif

namespace harness {

std::string codeText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char letter = static_cast<char>((code >> shift) & 0xFF);
    text += (letter >= 0x20 && letter < 0x7F) ? letter : '?';
  }
  // The text takes 13 characters and its terminating zero, which fits in 16.
  char hex[16];
  std::snprintf(hex, sizeof hex, " (0x%08X)", static_cast<unsigned>(code));
  return text + hex;
}

// ---- Fields.

std::uint8_t u8At(const void* base, std::size_t offset) { return static_cast<const std::uint8_t*>(base)[offset]; }

// Built byte by byte, so the field may lie at any alignment and reads the same on any byte order:
// 44 33 22 11 gives 0x11223344.
std::uint32_t u32At(const void* base, std::size_t offset) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(base) + offset;
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::int32_t i32At(const void* base, std::size_t offset) { return static_cast<std::int32_t>(u32At(base, offset)); }

// Reads as many bytes as this build's pointers have, 4 or 8, lowest first; the offsets made by
// at() follow the same width.
void* pointerAt(const void* base, std::size_t offset) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(base) + offset;
  std::uintptr_t address = 0;
  for (std::size_t i = 0; i < pointerSize; ++i) address |= static_cast<std::uintptr_t>(bytes[i]) << (8 * i);
  return reinterpret_cast<void*>(address);
}

// memcpy reads the value at any alignment. Unlike the integer readers it takes the bytes in the
// machine's own order.
double doubleAt(const void* base, std::size_t offset) {
  double value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof value);
  return value;
}

void putU8(void* base, std::size_t offset, std::uint8_t value) { static_cast<std::uint8_t*>(base)[offset] = value; }

// The inverse of u32At: 0x11223344 is stored as 44 33 22 11.
void putU32(void* base, std::size_t offset, std::uint32_t value) {
  std::uint8_t* bytes = static_cast<std::uint8_t*>(base) + offset;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void putI32(void* base, std::size_t offset, std::int32_t value) { putU32(base, offset, static_cast<std::uint32_t>(value)); }

// Writes pointerSize bytes, the counterpart of pointerAt; a null pointer becomes zero bytes.
void putPointer(void* base, std::size_t offset, const void* value) {
  std::uint8_t* bytes = static_cast<std::uint8_t*>(base) + offset;
  const auto address = reinterpret_cast<std::uintptr_t>(value);
  for (std::size_t i = 0; i < pointerSize; ++i) bytes[i] = static_cast<std::uint8_t>(address >> (8 * i));
}

namespace {

// Bytes past the end of each record, to catch writes beyond it.
constexpr std::size_t slack = 16;

// Covers from up to but not including to; an empty range counts as equal.
bool allEqual(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to, std::uint8_t value) {
  for (std::size_t i = from; i < to; ++i)
    if (bytes[i] != value) return false;
  return true;
}

}  // namespace

// ---- The library.

void PluginLibrary::findExports(ExportLookup lookup) {
  // A missing export does not stop the search: each one adds its name to failureText and leaves
  // its pointer null, so a single failure message names them all and ready() answers false.
  auto find = [&](const char* name) -> void* {
    void* address = lookup(handle, name);
    if (address == nullptr) failureText += std::string("no export ") + name + "; ";
    return address;
  };
  getFilterInfo = reinterpret_cast<GetFilterInfoFunction>(find("GetFilterInfo"));
  getFileInfo = reinterpret_cast<GetFileInfoFunction>(find("GetFileInfo"));
  loadImageData = reinterpret_cast<LoadImageDataFunction>(find("LoadImageData"));
  loadImageThumbnail = reinterpret_cast<LoadImageThumbnailFunction>(find("LoadImageThumbnail"));
}

#ifdef _WIN32

// When loading fails, the handle and the four function pointers stay null, so ready() is false and
// the destructor has nothing to unload.
PluginLibrary::PluginLibrary() {
  HMODULE module = LoadLibraryA("kelp.dll");
  if (module == nullptr) {
    failureText = "LoadLibraryA(\"kelp.dll\") failed, error " + std::to_string(GetLastError());
    return;
  }
  handle = module;
  // A lambda without captures converts to the plain function pointer that findExports takes.
  findExports([](void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  });
}

// The function pointers taken from this object must not be called after this point, because their
// code may be unmapped.
PluginLibrary::~PluginLibrary() {
  if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
}

namespace {

// The export directory of a loaded module: PE32 (32-bit) and PE32+ (64-bit)
// optional headers differ in size before their data directories.
const IMAGE_DATA_DIRECTORY* exportDirectory(const std::uint8_t* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const std::uint8_t* headers = base + dos->e_lfanew;
  WORD magic;
  // Magic lies at the same offset in the 32-bit and the 64-bit headers, so it can be read before
  // the layout is known; it then decides which struct finds the data directories.
  std::memcpy(&magic, headers + offsetof(IMAGE_NT_HEADERS32, OptionalHeader.Magic), sizeof magic);
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return &reinterpret_cast<const IMAGE_NT_HEADERS32*>(headers)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return &reinterpret_cast<const IMAGE_NT_HEADERS64*>(headers)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  return nullptr;
}

}  // namespace

std::vector<std::string> PluginLibrary::exportedNames() const {
  std::vector<std::string> names;
  if (handle == nullptr) return names;
  // A module handle from LoadLibraryA is the address at which the image is mapped, and the
  // addresses in its headers are relative to it.
  const auto* base = static_cast<const std::uint8_t*>(handle);
  const IMAGE_DATA_DIRECTORY* found = exportDirectory(base);
  // An unknown header kind, or a module without an export directory, gives an empty list.
  if (found == nullptr || found->VirtualAddress == 0) return names;
  const IMAGE_DATA_DIRECTORY& directory = *found;
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* nameAddresses = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + nameAddresses[i]));
  // Exports reachable by ordinal only would not show among the names.
  if (exports->NumberOfFunctions != exports->NumberOfNames) names.emplace_back("<ordinal-only export>");
  return names;
}

#else

PluginLibrary::PluginLibrary() {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
  // keeps the library's names from serving libraries loaded later. The "./" makes dlopen take the
  // path as it stands, without searching the library folders.
  handle = dlopen("./kelp.so", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Reading dlerror clears the message, so it is kept in a variable; a second call would give
    // null.
    const char* why = dlerror();
    failureText = std::string("dlopen(\"./kelp.so\") failed: ") + (why ? why : "?");
    return;
  }
  findExports([](void* library, const char* name) { return dlsym(library, name); });
}

PluginLibrary::~PluginLibrary() {
  if (handle != nullptr) dlclose(handle);
}

namespace {

// The ELF types of one class: ELF32 for a 32-bit library, ELF64 for a 64-bit one.
struct Elf32Types {
  using Header = Elf32_Ehdr;
  using Section = Elf32_Shdr;
  using Symbol = Elf32_Sym;
};
// The member names match those of Elf32Types, which lets definedDynamicNames read both layouts
// with one body.
struct Elf64Types {
  using Header = Elf64_Ehdr;
  using Section = Elf64_Shdr;
  using Symbol = Elf64_Sym;
};

// The defined global and weak names of the image's dynamic symbol table.
template <typename Elf>
std::vector<std::string> definedDynamicNames(const std::vector<std::uint8_t>& image) {
  std::vector<std::string> names;
  if (image.size() < sizeof(typename Elf::Header)) return names;
  const auto* header = reinterpret_cast<const typename Elf::Header*>(image.data());
  // Without a section table, or when its e_shnum entries would run past the bytes read, there are
  // no names to give.
  if (header->e_shoff == 0 || header->e_shoff + std::size_t{header->e_shnum} * sizeof(typename Elf::Section) > image.size())
    return names;
  const auto* sections = reinterpret_cast<const typename Elf::Section*>(image.data() + header->e_shoff);
  for (unsigned s = 0; s < header->e_shnum; ++s) {
    if (sections[s].sh_type != SHT_DYNSYM) continue;
    // The sh_link of a dynamic symbol table is the index of the section that holds its strings;
    // st_name below is an offset into that section.
    const typename Elf::Section& strings = sections[sections[s].sh_link];
    const auto* symbols = reinterpret_cast<const typename Elf::Symbol*>(image.data() + sections[s].sh_offset);
    // The section has no count of its own, so the number of symbols follows from its size: 96
    // bytes of 24-byte ELF64 symbols are 4 entries.
    std::size_t symbolCount = sections[s].sh_size / sizeof(typename Elf::Symbol);
    for (std::size_t i = 0; i < symbolCount; ++i) {
      unsigned binding = ELF32_ST_BIND(symbols[i].st_info);  // the same bits in ELF64
      // Undefined symbols are the ones the library imports. Entry 0, which ELF reserves, is
      // undefined as well and drops out here.
      if (symbols[i].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.emplace_back(reinterpret_cast<const char*>(image.data() + strings.sh_offset + symbols[i].st_name));
    }
  }
  return names;
}

}  // namespace

// Works on the file rather than the loaded image, since the section headers need not be mapped at
// run time. It does not use the handle, so it can list names even when dlopen failed; the path is
// resolved against the working directory at the time of the call.
std::vector<std::string> PluginLibrary::exportedNames() const {
  std::FILE* file = std::fopen("./kelp.so", "rb");
  if (file == nullptr) return {};
  std::vector<std::uint8_t> image;
  std::uint8_t chunk[65536];
  // fread answers 0 at the end of the file and on an error alike, so either one ends the loop.
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) image.insert(image.end(), chunk, chunk + got);
  std::fclose(file);
  // The class byte can be read only if the file is longer than its index; the size of the full
  // header is checked in definedDynamicNames, once the class is known.
  if (image.size() <= EI_CLASS) return {};
  if (image[EI_CLASS] == ELFCLASS32) return definedDynamicNames<Elf32Types>(image);
  if (image[EI_CLASS] == ELFCLASS64) return definedDynamicNames<Elf64Types>(image);
  return {};
}

#endif

bool PluginLibrary::ready() const {
  return handle != nullptr && getFilterInfo != nullptr && getFileInfo != nullptr && loadImageData != nullptr &&
         loadImageThumbnail != nullptr;
}

// ---- Records.

PointerListBuffer::PointerListBuffer(std::uint32_t count, std::uint32_t capacity, std::uint32_t growStep)
    : bytes(pointerList::size + slack, hostFill) {
  // Only the named fields are written here; the bytes before count and between the fields keep
  // hostFill, which hostBytesUntouched looks for later.
  putU32(bytes.data(), pointerList::count, count);
  putU32(bytes.data(), pointerList::capacity, capacity);
  putU32(bytes.data(), pointerList::growStep, growStep);
  putU8(bytes.data(), pointerList::ownsItems, 1);
  void** block = nullptr;
  if (capacity > 0) {
    block = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
    // Every slot up to capacity, not just up to count, gets an address of its own that nothing
    // here dereferences: 0x1000, 0x1010, 0x1020 and so on. A test can thus tell whether old
    // entries survived when the block grew.
    for (std::uint32_t i = 0; i < capacity; ++i)
      block[i] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1000 + 16 * i));
  }
  // With capacity 0 the block is null, which realloc accepts as a first allocation.
  putPointer(bytes.data(), pointerList::items, block);
}

// The pointer is read back from the record because the plug-in may have moved the block with
// realloc; freeing null does nothing.
PointerListBuffer::~PointerListBuffer() { std::free(items()); }

// Looks at bytes 0 to 3, 12 to 15 and 21 to 23, the slack, and ownsItems, which must still be 1.
// The count, capacity and items fields are left out, as adding an entry changes them.
bool PointerListBuffer::hostBytesUntouched() const {
  return allEqual(bytes, 0, pointerList::count, hostFill) &&
         allEqual(bytes, pointerList::capacity + 4, pointerList::growStep, hostFill) &&
         u8At(bytes.data(), pointerList::ownsItems) == 1 &&
         allEqual(bytes, pointerList::ownsItems + 1, pointerList::items, hostFill) &&
         allEqual(bytes, pointerList::size, bytes.size(), hostFill);
}

LoadContextBuffer::LoadContextBuffer() : bytes(loadContext::size + slack, hostFill) {
  putPointer(bytes.data(), loadContext::allocBitmap, reinterpret_cast<const void*>(&recordingAllocBitmap));
  putPointer(bytes.data(), loadContext::freeBitmap, reinterpret_cast<const void*>(&recordingFreeBitmap));
  putPointer(bytes.data(), loadContext::progress, reinterpret_cast<const void*>(&recordingProgress));
  putU32(bytes.data(), loadContext::progressUser, 0x600DF00Du);
  putU32(bytes.data(), loadContext::images + pointerList::count, 0);
  putU32(bytes.data(), loadContext::images + pointerList::capacity, 0);
  putU32(bytes.data(), loadContext::images + pointerList::growStep, 4);
  putU8(bytes.data(), loadContext::images + pointerList::ownsItems, 1);
  putPointer(bytes.data(), loadContext::images + pointerList::items, nullptr);
  putPointer(bytes.data(), loadContext::memData, nullptr);
  putU8(bytes.data(), loadContext::wants32Bit, 0);
  putU8(bytes.data(), loadContext::hasThumbSize, 0);
  putU32(bytes.data(), loadContext::memSize, 0);
  putI32(bytes.data(), loadContext::thumbWidth, 0);
  putI32(bytes.data(), loadContext::thumbHeight, 0);
  // Taken once all fields have their starting values, so the copy also holds the fill and the
  // slack. From here on a setter has to write both copies; otherwise hostBytesUntouched would
  // blame the plug-in for the test's own change.
  expected = bytes;
}

// The records go first, since the items block holds their addresses. Without a destroyer only the
// block is freed and the records are left alone.
LoadContextBuffer::~LoadContextBuffer() {
  if (destroyRecord != nullptr)
    for (std::uint32_t i = 0; i < imageCount(); ++i) destroyRecord(image(i));
  std::free(pointerAt(bytes.data(), loadContext::images + pointerList::items));
}

// Only the address is stored, so the caller's data must stay alive until the load is over.
void LoadContextBuffer::setMemoryInput(const void* data, std::uint32_t size) {
  putPointer(bytes.data(), loadContext::memData, data);
  putU32(bytes.data(), loadContext::memSize, size);
  putPointer(expected.data(), loadContext::memData, data);
  putU32(expected.data(), loadContext::memSize, size);
}

void LoadContextBuffer::setWants32Bit(bool wanted) {
  putU8(bytes.data(), loadContext::wants32Bit, wanted ? 1 : 0);
  putU8(expected.data(), loadContext::wants32Bit, wanted ? 1 : 0);
}

void LoadContextBuffer::setThumbSize(std::int32_t width, std::int32_t height) {
  for (std::vector<std::uint8_t>* record : {&bytes, &expected}) {
    putU8(record->data(), loadContext::hasThumbSize, 1);
    putI32(record->data(), loadContext::thumbWidth, width);
    putI32(record->data(), loadContext::thumbHeight, height);
  }
}

// The width and height set earlier stay in the record, in both copies; only the flag goes back to
// 0.
void LoadContextBuffer::clearThumbSize() {
  putU8(bytes.data(), loadContext::hasThumbSize, 0);
  putU8(expected.data(), loadContext::hasThumbSize, 0);
}

void LoadContextBuffer::setProgressUser(std::uint32_t value) {
  putU32(bytes.data(), loadContext::progressUser, value);
  putU32(expected.data(), loadContext::progressUser, value);
}

void LoadContextBuffer::setProgressCallback(bool enabled) {
  // Disabling stores a null pointer, which lets a test load with no progress callback at all.
  const void* callback = enabled ? reinterpret_cast<const void*>(&recordingProgress) : nullptr;
  putPointer(bytes.data(), loadContext::progress, callback);
  putPointer(expected.data(), loadContext::progress, callback);
}

// The index must be below imageCount(); nothing checks it here, and an empty list may have no
// block at all.
void* LoadContextBuffer::image(std::uint32_t index) const {
  void** items = static_cast<void**>(pointerAt(bytes.data(), loadContext::images + pointerList::items));
  return items[index];
}

// The two blocks are deleted before the record that holds their addresses, and a null block is
// fine for operator delete. This fits only records and blocks that came from operator new. The
// pixels are not touched: they belong to recordingAllocBitmap and go with resetCallbacks.
void destroyImageRecord(void* record) {
  ::operator delete(pointerAt(record, imageRecord::recordBytes + genContainer::data));
  ::operator delete(pointerAt(record, imageRecord::recordText + genContainer::data));
  ::operator delete(record);
}

bool LoadContextBuffer::hostBytesUntouched() const {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The 8 bytes from count cover count and capacity. In the 32-bit layout the skipped bytes are
    // 32 to 39 and 52 to 55, in the 64-bit one 52 to 59 and 72 to 79.
    bool listField = (i >= loadContext::images + pointerList::count && i < loadContext::images + pointerList::count + 8) ||
                     (i >= loadContext::images + pointerList::items &&
                      i < loadContext::images + pointerList::items + pointerSize);
    if (!listField && bytes[i] != expected[i]) return false;
  }
  return true;
}

// The 12 bytes before width and the slack behind the record keep hostFill.
SizeRequestBuffer::SizeRequestBuffer(std::int32_t width, std::int32_t height) : bytes(sizeRequest::size + slack, hostFill) {
  putI32(bytes.data(), sizeRequest::width, width);
  putI32(bytes.data(), sizeRequest::height, height);
}

// Width and height are not compared; a test can read them through their accessors.
bool SizeRequestBuffer::hostBytesUntouched() const {
  return allEqual(bytes, 0, sizeRequest::width, hostFill) && allEqual(bytes, sizeRequest::size, bytes.size(), hostFill);
}

// ---- Callbacks.

namespace {

// Owns the blocks from recordingAllocBitmap; the pointers in the log and in the image records are
// mere copies of these addresses.
std::vector<void*>& handedOutBitmaps() {
  static std::vector<void*> bitmaps;
  return bitmaps;
}

// Distinct addresses for the entries that registerFilter hands out.
unsigned char filterEntries[64];

}  // namespace

// The callbacks are plain C functions with no parameter for a log, so they all reach this one.
// Nothing locks it: callbacks from several threads at once would race.
CallbackLog& callbackLog() {
  static CallbackLog log;
  return log;
}

void resetCallbacks() {
  // A fresh log also resets the settings, so refuseBitmap, cancelAtProgressCall and entryToReturn
  // have to be set after this call. Pixel pointers taken from the old log are dangling once the
  // loop below has run.
  callbackLog() = CallbackLog{};
  for (void* bitmap : handedOutBitmaps()) std::free(bitmap);
  handedOutBitmaps().clear();
}

extern "C" {

void* HOST_CDECL recordingRegisterFilter(std::uint32_t formatId, std::uint32_t filterFlags, std::int32_t third,
                                         const char* signaturePattern, const char* extension, const char* filterText,
                                         const char* moduleName) {
  CallbackLog& log = callbackLog();
  // A null argument is logged as "<null>", which keeps it apart from an empty string; a
  // std::string cannot be built from null.
  auto text = [](const char* p) { return p == nullptr ? std::string("<null>") : std::string(p); };
  // The index is the number of calls logged before this one, so the first gets entry 0 and the
  // 65th shares its address. The addresses only serve to tell entries apart.
  void* entry = log.entryToReturn != nullptr ? log.entryToReturn
                                             : &filterEntries[log.registrations.size() % sizeof filterEntries];
  log.registrations.push_back({formatId, filterFlags, third, text(signaturePattern), text(extension), text(filterText),
                               text(moduleName), entry});
  return entry;
}

void* HOST_CDECL recordingAllocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  CallbackLog& log = callbackLog();
  void* pixels = nullptr;
  if (!log.refuseBitmap && width > 0 && height > 0 && bitsPerPixel > 0) {
    // Rows are rounded up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // is 4 words, so 16 bytes.
    std::size_t rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
    pixels = std::malloc(rowBytes * static_cast<std::size_t>(height));
    if (pixels != nullptr) handedOutBitmaps().push_back(pixels);
  }
  // A refused request is logged too, with null pixels, so a test can still see what was asked for.
  log.allocations.push_back({width, height, bitsPerPixel, pixels});
  return pixels;
}

// Only notes the pointer and frees nothing, so a test can still read the pixels afterwards and
// resetCallbacks does not free a block twice.
void HOST_CDECL recordingFreeBitmap(void* pixels) { callbackLog().frees.push_back(pixels); }

std::uint8_t HOST_CDECL recordingProgress(void* info) {
  CallbackLog& log = callbackLog();
  // The text is copied into the log, which therefore does not depend on the plug-in's string after
  // the call; a null pointer is logged as empty text.
  const char* text = static_cast<const char*>(pointerAt(info, progressInfo::textData));
  log.progress.push_back({u32At(info, progressInfo::total), i32At(info, progressInfo::current),
                          u32At(info, progressInfo::userValue), u8At(info, progressInfo::flag),
                          text == nullptr ? std::string() : std::string(text)});
  // The call is already in the log here, so index 0 matches size 1 and index 2 matches size 3. The
  // sign is tested first, since -1 cast to size_t would be huge. Just that one call answers 0;
  // later ones answer 1 again.
  bool cancel = log.cancelAtProgressCall >= 0 &&
                log.progress.size() == static_cast<std::size_t>(log.cancelAtProgressCall) + 1;
  return cancel ? 0 : 1;
}

}  // extern "C"

std::vector<std::uint8_t> deliveredBitmap(const LoadContextBuffer& context, std::int32_t width, std::int32_t height,
                                          std::int32_t bitsPerPixel) {
  EXPECT_EQ(context.imageCount(), 1u);
  // EXPECT_EQ reports a mismatch but lets the function go on, so this return is what keeps
  // image(0) from being read in an empty list. The check on allocations below does the same for
  // allocations[0].
  if (context.imageCount() != 1) return {};
  const void* record = context.image(0);
  const CallbackLog& log = callbackLog();
  EXPECT_EQ(log.allocations.size(), 1u);
  if (log.allocations.size() != 1) return {};
  EXPECT_EQ(i32At(record, imageRecord::bitsPerPixel), bitsPerPixel);
  EXPECT_EQ(i32At(record, imageRecord::width), width);
  EXPECT_EQ(i32At(record, imageRecord::height), height);
  EXPECT_EQ(u8At(record, imageRecord::ownsData), 0);
  EXPECT_EQ(pointerAt(record, imageRecord::pixels), log.allocations[0].pixels);
  EXPECT_EQ(pointerAt(record, imageRecord::metafile), nullptr);
  // The bitmap was handed back as null, once: the record has it.
  EXPECT_EQ(log.frees, std::vector<void*>{nullptr});
  const auto* pixels = static_cast<const std::uint8_t*>(log.allocations[0].pixels);
  // The pixels are copied, so the result stays valid after resetCallbacks has freed the bitmap. It
  // has no row padding in its length: 4 by 2 pixels of 24 bits give 24 bytes.
  return std::vector<std::uint8_t>(pixels, pixels + std::size_t(width) * height * (bitsPerPixel / 8));
}

// ---- The host compiler's virtual delete.

std::uint32_t destroyThroughSlotZero(void* object, std::uint32_t flags) {
  void* const* table = *static_cast<void* const* const*>(object);
  void* slot = table[0];
#if defined(__i386__)
  // The stack is aligned to 16 bytes before the argument is pushed (as g++ code
  // on Linux expects); `left` is the distance between where the stack should
  // be after the call and where it is.
  void* self = object;
  // Kept in ESI, which a called function must preserve, so the stack pointer can be restored
  // whatever the callee removed; left sits in EDI for the same reason.
  std::uint32_t saved;
  std::uint32_t left;
  std::uint32_t scratchA;
  std::uint32_t scratchD;
  // After the 12 bytes and the 4-byte push the stack is aligned again at the call. A callee that
  // pops its argument brings ESP back to the noted value, so left is 0; one that leaves it there
  // ends 4 lower, so left is 4. The flags and the slot are in registers because an ESP-relative
  // operand would be wrong once ESP has moved, and the early-clobber marks keep them out of ESI
  // and EDI, which are written before they are used.
  asm volatile(
      "movl %%esp, %[saved]\n\t"
      "andl $-16, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "movl %%esp, %[left]\n\t"
      "pushl %[flags]\n\t"
      "call *%[slot]\n\t"
      "subl %%esp, %[left]\n\t"
      "movl %[saved], %%esp\n\t"
      : [saved] "=&S"(saved), [left] "=&D"(left), "+c"(self), "=a"(scratchA), "=d"(scratchD)
      : [flags] "r"(flags), [slot] "r"(slot)
      : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  (void)saved;
  (void)scratchA;
  (void)scratchD;
  return left;
#elif defined(__x86_64__)
  using DeletingDestructor = void (*)(void* self, std::uint32_t flags);
  DeletingDestructor destructor;
  // Copies the address bits into a function pointer, avoiding a direct cast from an object
  // pointer.
  std::memcpy(&destructor, &slot, sizeof destructor);
  destructor(object, flags);
  return 0;
#else
#error "the host's calling conventions are those of 32-bit x86 and x86-64"
#endif
}

// ---- Files.

std::vector<std::uint8_t> bytesOfSize(std::size_t size, const std::map<std::size_t, std::uint8_t>& setBytes) {
  std::vector<std::uint8_t> bytes(size, 0);
  // Offsets at or past the end are ignored: size 4 with byte 3 set to 1 and byte 4 set to 2 gives
  // 00 00 00 01. This lets one map serve for shortened files too.
  for (const auto& [offset, value] : setBytes)
    if (offset < size) bytes[offset] = value;
  return bytes;
}

}  // namespace harness
