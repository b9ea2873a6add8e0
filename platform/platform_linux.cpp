#ifndef _WIN32

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

// mmap gives zero-filled pages like VirtualAlloc, but munmap needs the length,
// which a header page in front of the block keeps.
constexpr std::size_t headerSize = 4096;

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
      protect != PAGE_READWRITE || size > SIZE_MAX - headerSize)
    return nullptr;
  void* base = mmap(nullptr, size + headerSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  std::memcpy(base, &size, sizeof size);
  return static_cast<unsigned char*>(base) + headerSize;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  if (address == nullptr || size != 0 || freeType != MEM_RELEASE) return 0;
  unsigned char* base = static_cast<unsigned char*>(address) - headerSize;
  SIZE_T blockSize;
  std::memcpy(&blockSize, base, sizeof blockSize);
  return munmap(base, blockSize + headerSize) == 0;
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
