// Records shared with the host, fixed to the byte: little-endian, 32-bit
// pointers. Fields named host* or reserved are the host's; the plug-in neither
// reads nor writes them.
#pragma once

#include "plugin/calling_convention.h"

#include <cstddef>
#include <cstdint>

namespace kelp {

struct ProgressInfo;

using AllocBitmapFunction = void*(KELP_CDECL*)(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
using FreeBitmapFunction = void(KELP_CDECL*)(void* pixels);
// Only the lowest byte of the answer counts: nonzero go on, zero cancel.
using ProgressFunction = std::uint8_t(KELP_CDECL*)(ProgressInfo* info);

// The shape of both host lists, FilterList and ImageList.
struct PointerList {
  std::uint8_t hostReserved0[4];
  std::uint32_t count;
  std::uint32_t capacity;
  std::uint8_t hostReserved12[4];
  std::uint32_t growStep;
  std::uint8_t ownsItems;
  std::uint8_t padding21[3];
  void** items;
};

using FilterList = PointerList;
using ImageList = PointerList;

// The host's registration record, opaque to the plug-in.
struct FilterEntry;

struct LoadContext {
  std::uint8_t hostReserved0[12];
  AllocBitmapFunction allocBitmap;
  FreeBitmapFunction freeBitmap;
  ProgressFunction progress;
  std::uint32_t progressUser;
  ImageList images;
  std::uint8_t hostReserved56[8];
  const std::uint8_t* memData;
  std::uint8_t wants32Bit;
  std::uint8_t hostReserved69;
  std::uint8_t hasThumbSize;
  std::uint8_t hostReserved71;
  std::uint32_t memSize;
  std::int32_t thumbWidth;
  std::int32_t thumbHeight;
};

struct SizeRequest {
  std::uint8_t hostReserved0[12];
  std::int32_t width;
  std::int32_t height;
};

// Stores the item at index `count`, first growing a full list by `growStep`
// pointers with the run-time library's realloc. Returns false, leaving the
// list untouched, when that realloc fails.
bool append(PointerList& list, void* item);

static_assert(sizeof(void*) == 4, "the host records are those of a 32-bit process");

static_assert(sizeof(PointerList) == 28);
static_assert(offsetof(PointerList, count) == 4);
static_assert(offsetof(PointerList, capacity) == 8);
static_assert(offsetof(PointerList, growStep) == 16);
static_assert(offsetof(PointerList, ownsItems) == 20);
static_assert(offsetof(PointerList, items) == 24);

static_assert(sizeof(LoadContext) == 84);
static_assert(offsetof(LoadContext, allocBitmap) == 12);
static_assert(offsetof(LoadContext, freeBitmap) == 16);
static_assert(offsetof(LoadContext, progress) == 20);
static_assert(offsetof(LoadContext, progressUser) == 24);
static_assert(offsetof(LoadContext, images) == 28);
static_assert(offsetof(LoadContext, memData) == 64);
static_assert(offsetof(LoadContext, wants32Bit) == 68);
static_assert(offsetof(LoadContext, hasThumbSize) == 70);
static_assert(offsetof(LoadContext, memSize) == 72);
static_assert(offsetof(LoadContext, thumbWidth) == 76);
static_assert(offsetof(LoadContext, thumbHeight) == 80);

static_assert(sizeof(SizeRequest) == 20);
static_assert(offsetof(SizeRequest, width) == 12);
static_assert(offsetof(SizeRequest, height) == 16);

}  // namespace kelp
