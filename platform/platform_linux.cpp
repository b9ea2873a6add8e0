#ifndef _WIN32

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

// mmap gives zero-filled pages like VirtualAlloc, but munmap needs the length,
// which a header page in front of the block keeps.
constexpr std::size_t pageSize = 4096;
constexpr std::size_t headerSize = pageSize;

// A block of at least half a huge page starts on a 2 MB boundary and asks for
// huge pages: a plane or turned copy is then touched for the first time in a
// few hundred faults instead of thousands (a 4Base plane of 1.5 MB in one
// instead of 384). A last part of half a huge page or more is mapped as a
// whole huge page too, so a block takes at most 1 MB more than it asked for.
// The advice belongs to the mapping, which VirtualFree removes, so nothing of
// it outlives the block.
constexpr std::size_t hugePageSize = std::size_t{2} << 20;
constexpr std::size_t hugeEnough = hugePageSize / 2;

struct MappingHeader {
  void* start;         // the mapping, header page included
  std::size_t length;  // bytes of the mapping
};

std::size_t roundedUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

void* mapPages(std::size_t length) {
  void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
}

// The header page, then the block from a 2 MB boundary: the mapping is made
// one huge page longer than needed and the ends beyond the block are
// unmapped at once.
unsigned char* mapHugeBlock(std::size_t asked) {
  const std::size_t blockLength = asked % hugePageSize >= hugeEnough ? roundedUp(asked, hugePageSize) : asked;
  if (blockLength < asked) return nullptr;
  const std::size_t length = headerSize + blockLength;
  if (length > SIZE_MAX - hugePageSize) return nullptr;
  auto* mapped = static_cast<unsigned char*>(mapPages(length + hugePageSize));
  if (mapped == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  auto* block = reinterpret_cast<unsigned char*>(roundedUp(address + headerSize, hugePageSize));
  unsigned char* header = block - headerSize;
  if (header > mapped) munmap(mapped, static_cast<std::size_t>(header - mapped));
  unsigned char* end = header + length;
  unsigned char* mappedEnd = mapped + length + hugePageSize;
  if (mappedEnd > end) munmap(end, static_cast<std::size_t>(mappedEnd - end));
  madvise(block, blockLength, MADV_HUGEPAGE);
  const MappingHeader kept{header, length};
  std::memcpy(header, &kept, sizeof kept);
  return block;
}

unsigned char* mapSmallBlock(std::size_t blockLength) {
  auto* mapped = static_cast<unsigned char*>(mapPages(headerSize + blockLength));
  if (mapped == nullptr) return nullptr;
  const MappingHeader kept{mapped, headerSize + blockLength};
  std::memcpy(mapped, &kept, sizeof kept);
  return mapped + headerSize;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
      protect != PAGE_READWRITE || size > SIZE_MAX - headerSize - pageSize)
    return nullptr;
  const std::size_t blockLength = roundedUp(size, pageSize);
  return blockLength >= hugeEnough ? mapHugeBlock(blockLength) : mapSmallBlock(blockLength);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  if (address == nullptr || size != 0 || freeType != MEM_RELEASE) return 0;
  MappingHeader kept;
  std::memcpy(&kept, static_cast<unsigned char*>(address) - headerSize, sizeof kept);
  return munmap(kept.start, kept.length) == 0;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) { return metafile != nullptr; }

int _fileno(std::FILE* file) { return fileno(file); }

long _filelength(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return -1;
  return static_cast<long>(status.st_size);
}

int _fstat(int descriptor, struct _stat* status) {
  struct stat native;
  if (fstat(descriptor, &native) != 0) return -1;
  status->sizeBytes = static_cast<std::uint32_t>(native.st_size);
  status->modificationTime = static_cast<std::int64_t>(native.st_mtim.tv_sec);
  return 0;
}

int _vsnprintf(char* buffer, std::size_t limit, const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length < 0 || static_cast<std::size_t>(length) > limit) return -1;
  std::size_t size = static_cast<std::size_t>(length);
  if (size < limit) return std::vsnprintf(buffer, limit, format, arguments);
  // The text fills the limit exactly: msvcrt stores it without a terminating
  // zero, which vsnprintf cannot do in place. Room for the zero comes from the
  // stack for the usual short limits, from the heap otherwise.
  char local[1025];
  char* whole = size < sizeof local ? local : static_cast<char*>(std::malloc(size + 1));
  if (whole == nullptr) return -1;
  std::vsnprintf(whole, size + 1, format, arguments);
  std::memcpy(buffer, whole, size);
  if (whole != local) std::free(whole);
  return length;
}

namespace platform {

std::uint32_t fileModificationTime(std::FILE* file) {
  struct _stat status;
  if (_fstat(_fileno(file), &status) != 0) return 0;
  return static_cast<std::uint32_t>(status.modificationTime);
}

}  // namespace platform

#endif
