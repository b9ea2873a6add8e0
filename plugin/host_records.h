// Records shared with the host, fixed to the byte: little-endian, with the
// fixed 32-bit layout in a 32-bit build and the natural 64-bit layout in a
// 64-bit one (platform/record_layout.h); field names give the 32-bit offsets.
// Fields named host* or reserved are the host's; the plug-in neither reads nor
// writes them.
#pragma once

#include "plugin/calling_convention.h"
#include "platform/record_layout.h"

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
// list untouched, when the list cannot grow or that realloc fails.
bool append(PointerList& list, void* item);
// capacity + growStep, or 0 when a list cannot grow to it: a growStep of 0,
// a count past UINT32_MAX, or a byte count past the address space.
std::uint32_t grownCapacity(std::uint32_t capacity, std::uint32_t growStep);

static_assert(sizeof(PointerList) == platform::layout(28, 32));
static_assert(offsetof(PointerList, count) == platform::layout(4, 4));
static_assert(offsetof(PointerList, capacity) == platform::layout(8, 8));
static_assert(offsetof(PointerList, growStep) == platform::layout(16, 16));
static_assert(offsetof(PointerList, ownsItems) == platform::layout(20, 20));
static_assert(offsetof(PointerList, items) == platform::layout(24, 24));

static_assert(sizeof(LoadContext) == platform::layout(84, 112));
static_assert(offsetof(LoadContext, allocBitmap) == platform::layout(12, 16));
static_assert(offsetof(LoadContext, freeBitmap) == platform::layout(16, 24));
static_assert(offsetof(LoadContext, progress) == platform::layout(20, 32));
static_assert(offsetof(LoadContext, progressUser) == platform::layout(24, 40));
static_assert(offsetof(LoadContext, images) == platform::layout(28, 48));
static_assert(offsetof(LoadContext, memData) == platform::layout(64, 88));
static_assert(offsetof(LoadContext, wants32Bit) == platform::layout(68, 96));
static_assert(offsetof(LoadContext, hasThumbSize) == platform::layout(70, 98));
static_assert(offsetof(LoadContext, memSize) == platform::layout(72, 100));
static_assert(offsetof(LoadContext, thumbWidth) == platform::layout(76, 104));
static_assert(offsetof(LoadContext, thumbHeight) == platform::layout(80, 108));

static_assert(sizeof(SizeRequest) == platform::layout(20, 20));
static_assert(offsetof(SizeRequest, width) == platform::layout(12, 12));
static_assert(offsetof(SizeRequest, height) == platform::layout(16, 16));

}  // namespace kelp
