// The small OS layer. On Windows these are the real Win32 and msvcrt calls; on
// Linux they are kelp's own stand-ins with the behaviour the plug-in relies on.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#else

using DWORD = std::uint32_t;
using SIZE_T = std::size_t;
using BOOL = int;
using LPVOID = void*;
using HENHMETAFILE = void*;

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;

// A committed block starts zero-filled, as Windows guarantees. Only
// MEM_COMMIT | MEM_RESERVE with PAGE_READWRITE at no fixed address is offered.
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// Only MEM_RELEASE with size 0 of a whole block is offered.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Linux has no enhanced metafiles; the stand-in accepts a handle and does nothing.
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);

// The msvcrt descriptor calls.
struct _stat {
  std::uint32_t sizeBytes;
  std::int64_t modificationTime;  // seconds since 1970
};
int _fileno(std::FILE* file);
long _filelength(int descriptor);
int _fstat(int descriptor, struct _stat* status);

// msvcrt's bounded formatter: writes at most `limit` bytes, without a
// terminating zero when the text fills the limit exactly, and returns a
// negative value when the text does not fit.
int _vsnprintf(char* buffer, std::size_t limit, const char* format, va_list arguments);

#endif

namespace platform {

// The modification time of an open file in seconds since 1970, 0 when the
// operating system cannot tell.
std::uint32_t fileModificationTime(std::FILE* file);

}  // namespace platform
