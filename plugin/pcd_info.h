// The image-information record that GetFileInfo hands to the host, 216 bytes
// (232 in a 64-bit build): glib::PCDInfo, derived from glib::ImageInfo,
// derived from glib::BaseFormatDesc.
//
// The host destroys it with its own compiler's virtual delete: it reads the
// table pointer at byte 0 and calls slot 0 as a scalar deleting destructor
// with a 32-bit flags argument (bit 0: free the memory): on 32-bit x86 `this`
// in ECX and the flags on the stack, which the callee removes; on x86-64
// `this` and the flags as the first two arguments. A g++ virtual destructor has another
// shape (two slots, no flags), so these classes have no C++ virtuals: the
// first member points at a one-slot table whose function has exactly that
// convention, on both targets.
#pragma once

#include "plugin/calling_convention.h"
#include "platform/record_layout.h"

#include <cstddef>
#include <cstdint>

namespace glib {

struct ResolutionEntry {
  std::int32_t level;
  std::uint8_t available;
  std::uint8_t padding5[3];
  std::int32_t width;
  std::int32_t height;
};

class BaseFormatDesc;

// The record's virtual table as the host's compiler lays it out.
struct DispatchTable {
  void(KELP_THISCALL* deletingDestructor)(BaseFormatDesc* self, std::uint32_t flags) noexcept;
};

// Fields marked hostDefined carry values whose meaning the host defines; the
// plug-in writes exactly the values the constructors give them. Fields marked
// unwritten are never written.
class BaseFormatDesc {
 public:
  const DispatchTable* dispatch;
  std::uint8_t unwritten4[4];
  std::uint32_t formatId;
  std::uint32_t hostDefined12;
  std::uint32_t hostDefined16;
  std::uint32_t hostDefined20;
  std::uint32_t hostDefined24;
  std::uint32_t fileSize;  // set by GetFileInfo
  std::uint32_t hostDefined32[5];
  std::int32_t hostDefined52;
  std::uint8_t hostDefined56;
  std::uint8_t hostDefined57;
  std::uint8_t hostDefined58;
  std::uint8_t unwritten59;
  std::uint32_t hostDefined60;
  std::uint32_t hostDefined64;
  std::uint32_t fileTime;  // set by GetFileInfo

 protected:
  explicit BaseFormatDesc(const DispatchTable* table);
  ~BaseFormatDesc() = default;
  BaseFormatDesc(const BaseFormatDesc&) = delete;
  BaseFormatDesc& operator=(const BaseFormatDesc&) = delete;
};

class ImageInfo : public BaseFormatDesc {
 public:
  // Both owned: allocated with platform::allocate, freed with platform::release.
  char* description;
  char* extraText;
  std::uint32_t hostDefined80;
  std::uint8_t unwritten84[4];
  std::int32_t width;
  std::int32_t height;
  std::uint32_t hostDefined96;

 protected:
  explicit ImageInfo(const DispatchTable* table);
  ~ImageInfo();
};

class PCDInfo : public ImageInfo {
 public:
  static constexpr int resolutionCount = 7;

  PCDInfo();
  ~PCDInfo() = default;

  ResolutionEntry resolutions[resolutionCount];
  std::uint8_t unwritten212[4];

 private:
  static void KELP_THISCALL deletingDestructor(BaseFormatDesc* self, std::uint32_t flags) noexcept;
  static const DispatchTable dispatchTable;
};

// Bit 0 of the deleting destructor's flags: free the record's memory.
constexpr std::uint32_t freeMemoryFlag = 1;

// Calls slot 0 of the record's table, as the host does.
void destroy(PCDInfo* info, std::uint32_t flags) noexcept;

static_assert(sizeof(ResolutionEntry) == platform::layout(16, 16));
static_assert(offsetof(ResolutionEntry, level) == platform::layout(0, 0));
static_assert(offsetof(ResolutionEntry, available) == platform::layout(4, 4));
static_assert(offsetof(ResolutionEntry, width) == platform::layout(8, 8));
static_assert(offsetof(ResolutionEntry, height) == platform::layout(12, 12));

static_assert(sizeof(DispatchTable) == platform::layout(4, 8));
static_assert(sizeof(BaseFormatDesc) == platform::layout(72, 80));
static_assert(sizeof(ImageInfo) == platform::layout(100, 120));
static_assert(sizeof(PCDInfo) == platform::layout(216, 232));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PCDInfo, dispatch) == platform::layout(0, 0));
static_assert(offsetof(PCDInfo, formatId) == platform::layout(8, 12));
static_assert(offsetof(PCDInfo, hostDefined12) == platform::layout(12, 16));
static_assert(offsetof(PCDInfo, hostDefined16) == platform::layout(16, 20));
static_assert(offsetof(PCDInfo, hostDefined20) == platform::layout(20, 24));
static_assert(offsetof(PCDInfo, hostDefined24) == platform::layout(24, 28));
static_assert(offsetof(PCDInfo, fileSize) == platform::layout(28, 32));
static_assert(offsetof(PCDInfo, hostDefined32) == platform::layout(32, 36));
static_assert(offsetof(PCDInfo, hostDefined52) == platform::layout(52, 56));
static_assert(offsetof(PCDInfo, hostDefined56) == platform::layout(56, 60));
static_assert(offsetof(PCDInfo, hostDefined57) == platform::layout(57, 61));
static_assert(offsetof(PCDInfo, hostDefined58) == platform::layout(58, 62));
static_assert(offsetof(PCDInfo, hostDefined60) == platform::layout(60, 64));
static_assert(offsetof(PCDInfo, hostDefined64) == platform::layout(64, 68));
static_assert(offsetof(PCDInfo, fileTime) == platform::layout(68, 72));
static_assert(offsetof(PCDInfo, description) == platform::layout(72, 80));
static_assert(offsetof(PCDInfo, extraText) == platform::layout(76, 88));
static_assert(offsetof(PCDInfo, hostDefined80) == platform::layout(80, 96));
static_assert(offsetof(PCDInfo, width) == platform::layout(88, 104));
static_assert(offsetof(PCDInfo, height) == platform::layout(92, 108));
static_assert(offsetof(PCDInfo, hostDefined96) == platform::layout(96, 112));
static_assert(offsetof(PCDInfo, resolutions) == platform::layout(100, 116));
#pragma GCC diagnostic pop

}  // namespace glib
