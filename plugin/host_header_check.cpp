// The plug-in's records (plugin/, image/, with their constructors and C++
// names) and the host's view of them (kelp/host.h, plain C) are declared apart.
// These checks tie them together field by field: every field of each record
// lies at the same offset, has the same width and the same signedness on both
// sides, and both records have the same size, so neither can move alone. The
// result codes are checked against the header's as well. Nothing here is
// code; the file only has to compile.
#include "kelp/host.h"

#include "gen/array.h"
#include "gen/basic_string.h"
#include "image/image_record.h"
#include "plugin/host_records.h"
#include "plugin/pcd_info.h"
#include "plugin/progress.h"
#include "plugin/result_codes.h"

#include <cstddef>
#include <type_traits>

namespace {

// Compares two field types by size and signedness, not by identity, so differently named types of
// the same shape match. std::is_signed_v is false for every array, so the extents are stripped
// first; otherwise int[4] and unsigned[4] would pass as equal. Pointers and classes also count as
// not signed, which leaves only their size to compare.
template <typename PluginField, typename HostField>
constexpr bool sameShape() {
  return sizeof(PluginField) == sizeof(HostField) &&
         std::is_signed_v<std::remove_all_extents_t<PluginField>> ==
             std::is_signed_v<std::remove_all_extents_t<HostField>>;
}

}  // namespace

// The C++ records are not all standard-layout (gen containers carry a virtual
// table), but g++ lays out their members as the checks below read them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

#define KELP_SAME_FIELD(PluginRecord, HostRecord, field)                                        \
  static_assert(offsetof(PluginRecord, field) == offsetof(HostRecord, field) &&                 \
                    sameShape<decltype(PluginRecord::field), decltype(HostRecord::field)>(), \
                #PluginRecord "::" #field " differs from " #HostRecord "." #field)
// Catches what the field checks cannot: a field added at the end of one record moves none of the
// earlier offsets, but changes the size. A field added to both records still needs a
// KELP_SAME_FIELD line of its own, since nothing here lists the members by itself.
#define KELP_SAME_SIZE(PluginRecord, HostRecord) \
  static_assert(sizeof(PluginRecord) == sizeof(HostRecord), #PluginRecord " and " #HostRecord " differ in size")

// FilterList and ImageList are both aliases of PointerList, so this one block covers both lists.
// The fields add up to 4 + 4 + 4 + 4 + 4 + 1 + 3 + 4 = 28 bytes.
KELP_SAME_SIZE(kelp::PointerList, KelpPointerList);
// For an array field the compared size is that of the whole array, so hostReserved0[4] against a
// host array of 8 bytes fails here, even before the shifted offset of count does.
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, hostReserved0);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, count);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, capacity);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, hostReserved12);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, growStep);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, ownsItems);
// The padding is a named field on both sides, so the step from ownsItems at byte 20 to items at
// byte 24 is spelled out rather than left to each compiler's alignment.
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, padding21);
KELP_SAME_FIELD(kelp::PointerList, KelpPointerList, items);

KELP_SAME_SIZE(kelp::LoadContext, KelpLoadContext);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, hostReserved0);
// A function pointer is compared only as 4 bytes without a sign. Its parameters, return type and
// calling convention can differ between the two headers without failing here, so a change to them
// has to be made on both sides by hand.
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, allocBitmap);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, freeBitmap);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, progress);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, progressUser);
// The list lies inside the context by value, from byte 28 to 28 + 28 = 56. Only its place and size
// are compared here, its fields being covered by the PointerList block; if the list grew,
// everything from hostReserved56 on would move.
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, images);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, hostReserved56);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, memData);
// This and the next three fields take one byte each, 68 to 71, so memSize falls on byte 72 with no
// hidden padding. Widening one of them would shift the rest.
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, wants32Bit);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, hostReserved69);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, hasThumbSize);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, hostReserved71);
// InputSource chooses by this field between the path (zero) and the block at memData (nonzero), so
// a shifted offset would make it open the wrong kind of source.
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, memSize);
// Signedness matters here: a std::uint32_t on one side would keep offset 76 and width 4, yet read
// -1 as 4294967295. sameShape rejects that pair.
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, thumbWidth);
KELP_SAME_FIELD(kelp::LoadContext, KelpLoadContext, thumbHeight);

KELP_SAME_SIZE(kelp::SizeRequest, KelpSizeRequest);
KELP_SAME_FIELD(kelp::SizeRequest, KelpSizeRequest, hostReserved0);
KELP_SAME_FIELD(kelp::SizeRequest, KelpSizeRequest, width);
KELP_SAME_FIELD(kelp::SizeRequest, KelpSizeRequest, height);

// The text and byte containers: a virtual table pointer at byte 0, then the
// fields of gen::base_array and the block.
KELP_SAME_SIZE(gen::basic_string<char>, KelpGenString);
// The macros split their arguments at commas outside parentheses, and angle brackets do not
// protect them. These container names work because each has a single template argument; one with
// two would need an alias.
KELP_SAME_SIZE(gen::array<unsigned char>, KelpGenByteArray);
// The virtual table pointer has no name on the C++ side, so KELP_SAME_FIELD cannot compare it with
// dispatch. Instead, a polymorphic base together with count at byte 4 leaves room for exactly one
// pointer in front, where the host has dispatch at byte 0.
static_assert(std::is_polymorphic_v<gen::base_array> && offsetof(KelpGenString, dispatch) == 0 &&
              offsetof(gen::basic_string<char>, count) == sizeof(void*));
KELP_SAME_FIELD(gen::basic_string<char>, KelpGenString, count);
KELP_SAME_FIELD(gen::basic_string<char>, KelpGenString, capacity);
KELP_SAME_FIELD(gen::basic_string<char>, KelpGenString, initialCapacity);
KELP_SAME_FIELD(gen::basic_string<char>, KelpGenString, growStep);
KELP_SAME_FIELD(gen::basic_string<char>, KelpGenString, data);
KELP_SAME_FIELD(gen::array<unsigned char>, KelpGenByteArray, count);
KELP_SAME_FIELD(gen::array<unsigned char>, KelpGenByteArray, capacity);
KELP_SAME_FIELD(gen::array<unsigned char>, KelpGenByteArray, initialCapacity);
KELP_SAME_FIELD(gen::array<unsigned char>, KelpGenByteArray, growStep);
KELP_SAME_FIELD(gen::array<unsigned char>, KelpGenByteArray, data);

KELP_SAME_SIZE(kelp::ProgressInfo, KelpProgressInfo);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, total);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, current);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, userValue);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, flag);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, padding13);
KELP_SAME_FIELD(kelp::ProgressInfo, KelpProgressInfo, text);

KELP_SAME_SIZE(glib::ResolutionEntry, KelpResolutionEntry);
KELP_SAME_FIELD(glib::ResolutionEntry, KelpResolutionEntry, level);
KELP_SAME_FIELD(glib::ResolutionEntry, KelpResolutionEntry, available);
KELP_SAME_FIELD(glib::ResolutionEntry, KelpResolutionEntry, padding5);
KELP_SAME_FIELD(glib::ResolutionEntry, KelpResolutionEntry, width);
KELP_SAME_FIELD(glib::ResolutionEntry, KelpResolutionEntry, height);

KELP_SAME_SIZE(glib::DispatchTable, KelpPCDInfoDispatch);
KELP_SAME_FIELD(glib::DispatchTable, KelpPCDInfoDispatch, deletingDestructor);

KELP_SAME_SIZE(glib::PCDInfo, KelpPCDInfo);
// Here dispatch is a named member of both records, so the ordinary field check works, unlike for
// the containers' virtual table pointer.
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, dispatch);
// Fields named unwritten are checked like the others, because their bytes hold the later fields in
// place.
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, unwritten4);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, formatId);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined12);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined16);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined20);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined24);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, fileSize);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined32);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined52);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined56);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined57);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined58);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, unwritten59);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined60);
// describeFile stores 8 in this field and 2 in hostDefined96. Should either offset move on one
// side only, the host would read the number from another field.
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined64);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, fileTime);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, description);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, extraText);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined80);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, unwritten84);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, width);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, height);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, hostDefined96);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, resolutions);
KELP_SAME_FIELD(glib::PCDInfo, KelpPCDInfo, unwritten212);

// The host receives image records through the list's void** items, so no type check links what
// decodePicture appends to what the host reads. A mismatch would compile silently without this
// block.
KELP_SAME_SIZE(glib::ImageRecord, KelpImageRecord);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, bitsPerPixel);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, width);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, height);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, ownsData);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, padding13);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, pixels);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, metafile);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, palette);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostFlag1);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostFlag2);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, rowsAligned);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, padding1051);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostValue1);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostValue2);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostValue3);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostReserved1064);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, recordText);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, recordBytes);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostReserved1116);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostValue4);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostReserved1128);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostValue5);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, hostReserved1140);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, resolutionX);
KELP_SAME_FIELD(glib::ImageRecord, KelpImageRecord, resolutionY);

#pragma GCC diagnostic pop

// The exports return the result as a plain std::uint32_t, so host and plug-in agree only through
// these numbers. A code added to both headers has to be added to this condition as well, or its
// two values can drift apart.
static_assert(kelp::RCOK == KELP_RCOK && kelp::BADI == KELP_BADI && kelp::MISS == KELP_MISS &&
              kelp::USRA == KELP_USRA && kelp::OMEM == KELP_OMEM && kelp::IERR == KELP_IERR);
