/*
 * kelp/host.h: the binary interface of kelp.dll (Windows) and kelp.so (Linux),
 * 32-bit and 64-bit, as a host application sees it.
 *
 * The plug-in is loaded by name (LoadLibrary / dlopen) and offers four exports,
 * found by their plain names (GetProcAddress / dlsym): GetFilterInfo,
 * GetFileInfo, LoadImageData and LoadImageThumbnail. Everything passes through
 * the records below, which are fixed to the byte: little-endian, every offset
 * checked at compile time. A 32-bit plug-in (4-byte pointers) has the fixed
 * 32-bit layout that 32-bit hosts were written against; a 64-bit plug-in
 * (8-byte pointers) has the platform's natural layout of the same fields, in
 * the same order. The field names (hostReserved56, unwritten212 ...) give the
 * 32-bit offsets; the checks at the end give both. A host loads the plug-in of
 * its own width. The plug-in declares the
 * same records in C++ under the same field names and checks them field by
 * field against this header when it is built. Fields called hostReserved*
 * are the host's own bytes: the plug-in neither reads nor writes them, so a
 * host may keep its own data there. Fields called hostDefined*, hostFlag* and
 * hostValue* carry numbers whose meaning the host defines; the plug-in writes
 * the values noted beside them. unwritten* and padding* bytes are never
 * written.
 *
 * One heap. The plug-in grows the host's list blocks with realloc, so host
 * and plug-in share one C run-time: on Windows msvcrt.dll (the one kelp.dll
 * imports), on Linux glibc. A host built against another C run-time takes
 * malloc, realloc and free from msvcrt.dll with GetProcAddress for the list
 * blocks. The records the plug-in hands over come from its C++ operator new
 * and go back through the deallocator that kelpBlockRelease finds (see
 * "Releasing what the plug-in hands over").
 *
 * Who owns what:
 *   - the host: the KelpLoadContext, the KelpSizeRequest, its lists and their
 *     item blocks (allocated with malloc), every filter entry its
 *     registerFilter makes, and every bitmap its allocBitmap returns;
 *   - handed to the host for good: the KelpPCDInfo of GetFileInfo (destroy it
 *     with kelpDestroyPCDInfo) and the KelpImageRecord that a successful load
 *     appends to KelpLoadContext.images (release it with
 *     kelpReleaseImageRecord, then free the bitmap it points at yourself).
 *
 * Every call runs on the calling thread, callbacks included, and the plug-in
 * keeps nothing between calls: loads on different contexts may run on
 * different threads at once.
 *
 * This header is valid C11 and C++11.
 */
#ifndef KELP_HOST_H
#define KELP_HOST_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Calling conventions. 32-bit x86: the exports and every callback are cdecl
 * (the caller removes the arguments); the destructor in a KelpPCDInfo's
 * dispatch table is thiscall (`this` in ECX, flags on the stack, the callee
 * removes them). x86-64: the system's one convention for all of them (System V
 * on Linux, Microsoft x64 on Windows), which is also its member-function
 * convention: the destructor takes `this` as its first argument and the flags
 * as its second, and KELP_CALL names nothing. */
#if defined(__x86_64__) || defined(_M_X64)
#define KELP_CALL
#elif defined(_MSC_VER)
#define KELP_CALL __cdecl
#elif defined(__GNUC__)
#define KELP_CALL __attribute__((cdecl))
#else
#error "kelp/host.h needs a compiler that can name the cdecl convention"
#endif

#if defined(__cplusplus)
#define KELP_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KELP_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* ---- Result codes: four-character codes, first letter in the top byte. */

typedef uint32_t KelpResultCode;

#define KELP_RCOK 0x52434F4Bu /* success */
#define KELP_BADI 0x42414449u /* not a Photo CD picture, damaged, or cancelled while converting colours */
#define KELP_MISS 0x4D495353u /* the file cannot be opened for reading */
#define KELP_USRA 0x55535241u /* the progress callback cancelled while the picture was being read */
#define KELP_OMEM 0x4F4D454Du /* out of memory (allocBitmap returning null included) */
#define KELP_IERR 0x49455252u /* no memory to turn the picture upright */

/* ---- Export names and signatures. */

#define KELP_EXPORT_GET_FILTER_INFO "GetFilterInfo"
#define KELP_EXPORT_GET_FILE_INFO "GetFileInfo"
#define KELP_EXPORT_LOAD_IMAGE_DATA "LoadImageData"
#define KELP_EXPORT_LOAD_IMAGE_THUMBNAIL "LoadImageThumbnail"

typedef struct KelpPointerList KelpPointerList;
typedef struct KelpLoadContext KelpLoadContext;
typedef struct KelpSizeRequest KelpSizeRequest;
typedef struct KelpProgressInfo KelpProgressInfo;
typedef struct KelpPCDInfo KelpPCDInfo;

/* Makes the host's filter entry for the registered format; the plug-in stores
 * the result in the filter list without looking into it (null included). The
 * four texts stay valid while the library is loaded. */
typedef void*(KELP_CALL* KelpRegisterFilterFunction)(uint32_t formatId, uint32_t filterFlags, int32_t third,
                                                      const char* signaturePattern, const char* extension,
                                                      const char* filterText, const char* moduleName);

/* Calls registerFilter once, appends its result to the list, returns the
 * list's new count. */
typedef uint32_t(KELP_CALL* KelpGetFilterInfoFunction)(KelpRegisterFilterFunction registerFilter,
                                                       KelpPointerList* filterList);
/* Stores a new KelpPCDInfo in *out before it opens the file (null only with
 * KELP_OMEM); the host destroys it whatever the result. */
typedef KelpResultCode(KELP_CALL* KelpGetFileInfoFunction)(const char* path, KelpLoadContext* context,
                                                           KelpPCDInfo** out);
/* Decodes the smallest resolution at least request->width x request->height
 * (as delivered, i.e. turned for a portrait picture) and writes its size back;
 * a null request decodes the 768 x 512 Base picture. */
typedef KelpResultCode(KELP_CALL* KelpLoadImageDataFunction)(const char* path, KelpLoadContext* context,
                                                             KelpSizeRequest* request);
/* Decodes the resolution nearest context->thumbWidth x thumbHeight (landscape
 * sizes), or 192 x 128 when context->hasThumbSize is 0. */
typedef KelpResultCode(KELP_CALL* KelpLoadImageThumbnailFunction)(const char* path, KelpLoadContext* context);

/* ---- Registration values that GetFilterInfo passes to registerFilter. The
 * plug-in registers exactly these: they are defined here and nowhere else. */

#define KELP_FORMAT_ID 0x504344u /* "PCD", also KelpPCDInfo.formatId */
#define KELP_FILTER_FLAGS 0x807u
#define KELP_FILTER_THIRD (-1) /* the third argument */
/* 32 bytes of 0xFF, 2016 bytes of any value, then PCD_IPI at byte 2048. */
#define KELP_SIGNATURE_PATTERN "*32\xFF*2016?PCD_IPI"
#define KELP_EXTENSION "pcd"
#define KELP_FILTER_TEXT "|PCD - Kodak Photo CD|*.pcd"
#define KELP_MODULE_NAME "kelp"

/* ---- Host callbacks of a KelpLoadContext. */

/* Writable memory for height rows of ((width * bitsPerPixel + 31) / 32) * 4
 * bytes without gaps, or null (the load then ends with KELP_OMEM). Called at
 * most once per load. */
typedef void*(KELP_CALL* KelpAllocBitmapFunction)(int32_t width, int32_t height, int32_t bitsPerPixel);
/* Called exactly once in every load that reached allocBitmap: with the bitmap
 * when the load failed after allocating it, with null when allocBitmap gave
 * null and at the end of a successful load (the record then holds the bitmap).
 * Null must be accepted and ignored. */
typedef void(KELP_CALL* KelpFreeBitmapFunction)(void* pixels);
/* Nonzero: go on; zero: stop (only the lowest byte counts). The record is
 * valid during the call only. */
typedef uint8_t(KELP_CALL* KelpProgressFunction)(KelpProgressInfo* info);

/* ---- Records. */

/* The shape of both host lists: the filter list of GetFilterInfo and the image
 * list inside a KelpLoadContext. A full list (count == capacity) grows by
 * growStep pointers through realloc of `items` before the item is stored at
 * index count. Keep count <= capacity, growStep >= 1 and items a block (or
 * null) that the shared realloc may resize. */
struct KelpPointerList {
  uint8_t hostReserved0[4];
  uint32_t count;
  uint32_t capacity;
  uint8_t hostReserved12[4];
  uint32_t growStep;
  uint8_t ownsItems; /* never read by the plug-in */
  uint8_t padding21[3];
  void** items;
};

struct KelpLoadContext {
  uint8_t hostReserved0[12];
  KelpAllocBitmapFunction allocBitmap;
  KelpFreeBitmapFunction freeBitmap;
  KelpProgressFunction progress; /* null: no reports, no cancelling */
  uint32_t progressUser;         /* copied into every KelpProgressInfo.userValue */
  KelpPointerList images;        /* receives the KelpImageRecord of a successful load */
  uint8_t hostReserved56[8];
  const uint8_t* memData; /* the whole file in memory, when memSize is nonzero */
  uint8_t wants32Bit;     /* nonzero: blue, green, red, 255; zero: blue, green, red */
  uint8_t hostReserved69;
  uint8_t hasThumbSize; /* nonzero: LoadImageThumbnail aims at thumbWidth x thumbHeight */
  uint8_t hostReserved71;
  uint32_t memSize; /* nonzero selects memory input; the path is then ignored */
  int32_t thumbWidth;
  int32_t thumbHeight;
  /* The plug-in touches nothing from here on. */
};

struct KelpSizeRequest {
  uint8_t hostReserved0[12];
  int32_t width;  /* in: smallest width wanted; out: width of the chosen resolution */
  int32_t height; /* likewise */
};

/* The plug-in's text and byte containers as they sit inside its records. The
 * dispatch pointer is the plug-in's own; `data` is a block of `capacity`
 * elements from the plug-in's operator new (malloc of the shared C run-time),
 * or null. `count` of a text includes its terminating zero. */
typedef struct KelpGenString {
  const void* dispatch;
  uint32_t count;
  uint32_t capacity;
  uint32_t initialCapacity;
  uint32_t growStep;
  char* data;
} KelpGenString;

typedef struct KelpGenByteArray {
  const void* dispatch;
  uint32_t count;
  uint32_t capacity;
  uint32_t initialCapacity;
  uint32_t growStep;
  uint8_t* data;
} KelpGenByteArray;

/* Handed to the progress callback. Phases: "loading..." counts rows (total =
 * height of the level as stored), "prepare..." counts pixels (width x height).
 * Each phase sends a start report (current -1), step reports (current >= 1)
 * and an end report (current -2); only the answers to step reports count.
 * The residual passes of the larger levels add one report each at their end,
 * whose answer is ignored as well. */
struct KelpProgressInfo {
  uint32_t total;
  int32_t current;
  uint32_t userValue;
  uint8_t flag; /* 1 */
  uint8_t padding13[3];
  KelpGenString text; /* read through text.data */
};

typedef struct KelpResolutionEntry {
  int32_t level; /* 0 to 6 */
  uint8_t available;
  uint8_t padding5[3];
  int32_t width; /* as delivered: exchanged with height for a portrait picture */
  int32_t height;
} KelpResolutionEntry;

/* The destructor in slot 0 of a KelpPCDInfo's dispatch table: flags bit 0 set
 * frees the record. 32-bit x86: thiscall. MSVC cannot name thiscall for a
 * plain function pointer, but fastcall with an unused second argument passes
 * `this` in ECX and the flags on the stack, callee cleaning up, which is the
 * same call. x86-64: a plain function of (self, flags), the member-function
 * convention of both systems. */
#if defined(__x86_64__) || defined(_M_X64)
#define KELP_DESTRUCTOR_ARGUMENTS(self, flags) (self), (flags)
typedef void (*KelpDeletingDestructor)(KelpPCDInfo* self, uint32_t flags);
#elif defined(_MSC_VER)
#define KELP_DESTRUCTOR_ARGUMENTS(self, flags) (self), NULL, (flags)
typedef void(__fastcall* KelpDeletingDestructor)(KelpPCDInfo* self, void* unusedEdx, uint32_t flags);
#else
#define KELP_DESTRUCTOR_ARGUMENTS(self, flags) (self), (flags)
/* mingw's gcc, when pedantic, warns that thiscall is meant for methods; the
 * convention is applied all the same. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
typedef void(__attribute__((thiscall)) * KelpDeletingDestructor)(KelpPCDInfo* self, uint32_t flags);
#pragma GCC diagnostic pop
#endif

typedef struct KelpPCDInfoDispatch {
  KelpDeletingDestructor deletingDestructor;
} KelpPCDInfoDispatch;

/* The image information of GetFileInfo (216 bytes; 232 in a 64-bit build). */
struct KelpPCDInfo {
  const KelpPCDInfoDispatch* dispatch;
  uint8_t unwritten4[4];
  uint32_t formatId;      /* KELP_FORMAT_ID */
  uint32_t hostDefined12; /* 0 */
  uint32_t hostDefined16; /* 0 */
  uint32_t hostDefined20; /* 0 */
  uint32_t hostDefined24; /* 1 */
  uint32_t fileSize;
  uint32_t hostDefined32[5]; /* 0 */
  int32_t hostDefined52;     /* -1 */
  uint8_t hostDefined56;     /* 1 */
  uint8_t hostDefined57;     /* 0 */
  uint8_t hostDefined58;     /* 0 */
  uint8_t unwritten59;
  uint32_t hostDefined60;  /* 8 */
  uint32_t hostDefined64;  /* 8 once GetFileInfo has opened the file, else 0 */
  uint32_t fileTime;       /* seconds since 1970-01-01 UTC, 0 for memory input */
  const char* description; /* "Kodak Photo CD", owned by the record */
  const char* extraText;   /* null */
  uint32_t hostDefined80;  /* 0 */
  uint8_t unwritten84[4];
  int32_t width; /* largest resolution in the file, as delivered */
  int32_t height;
  uint32_t hostDefined96;             /* 2 once GetFileInfo has opened the file */
  KelpResolutionEntry resolutions[7]; /* levels 0 to 6 */
  uint8_t unwritten212[4];
};

/* A decoded picture as a successful load appends it to
 * KelpLoadContext.images (1160 bytes; 1192 in a 64-bit build). `pixels` is the host's own bitmap from
 * allocBitmap: the record refers to it without owning it (ownsData 0). Rows
 * are ((width * bitsPerPixel + 31) / 32) * 4 bytes, top row first; a pixel is
 * blue, green, red (24 bits) or blue, green, red, 255 (32 bits). */
typedef struct KelpImageRecord {
  int32_t bitsPerPixel; /* 24 or 32; -1 once released */
  int32_t width;
  int32_t height;
  uint8_t ownsData; /* 0 */
  uint8_t padding13[3];
  void* pixels;
  void* metafile; /* null */
  uint8_t palette[1024];
  uint8_t hostFlag1;   /* 1 */
  uint8_t hostFlag2;   /* 0 */
  uint8_t rowsAligned; /* 1 */
  uint8_t padding1051;
  uint32_t hostValue1; /* 0 */
  uint32_t hostValue2; /* 256 */
  uint32_t hostValue3; /* 0 */
  uint8_t hostReserved1064[4];
  KelpGenString recordText;    /* empty, a 64-byte block */
  KelpGenByteArray recordBytes; /* empty, a 64-byte block */
  uint8_t hostReserved1116[8];
  int32_t hostValue4; /* -1 */
  uint8_t hostReserved1128[8];
  uint32_t hostValue5; /* 10 */
  uint8_t hostReserved1140[4];
  double resolutionX; /* 72.0 */
  double resolutionY; /* 72.0 */
} KelpImageRecord;

/* ---- Releasing what the plug-in hands over. */

/* Destroys a record from GetFileInfo (null is allowed) through its own
 * destructor, which frees its texts and the record the way the plug-in
 * allocated them. */
static inline void kelpDestroyPCDInfo(KelpPCDInfo* info) {
  if (info == NULL) return;
  info->dispatch->deletingDestructor(KELP_DESTRUCTOR_ARGUMENTS(info, 1u));
}

/* Gives back one block that the plug-in allocated with its operator new. */
typedef void (*KelpReleaseBlockFunction)(void* block);

/* Which deallocator pairs with the plug-in's operator new:
 *
 * Windows: kelp.dll carries its own C++ run-time, linked in, whose operator
 * new takes its blocks from malloc of msvcrt.dll and whose operator delete
 * gives them to free of msvcrt.dll. Nothing outside the DLL can replace it, so
 * the partner is msvcrt.dll's free, for every host: a host linked against
 * msvcrt.dll (mingw's default) may pass its own free.
 *
 * Linux: kelp.so takes operator new from the C++ run-time through the dynamic
 * linker, which binds it to the first definition in the program's global
 * scope (a sanitizer's run-time, or a C++ program that replaces operator new
 * or links libstdc++.so.6), else in kelp.so's own dependencies
 * (libstdc++.so.6). Its partner is operator delete(void*), linker name
 * "_ZdlPv", found in the same order. glibc's free is not: a sanitizer reports
 * it as alloc-dealloc-mismatch, and a replaced operator new may not be malloc
 * at all. */
#if defined(_WIN32)
#define KELP_BLOCK_RELEASE_MODULE "msvcrt.dll"
#define KELP_BLOCK_RELEASE_SYMBOL "free"
#else
#define KELP_BLOCK_RELEASE_SYMBOL "_ZdlPv"
#endif

/* kelpBlockRelease(pluginLibrary): the deallocator above, looked up at run
 * time, so that a host in any language gets the right one by construction.
 * pluginLibrary is the handle from dlopen (on Windows, LoadLibrary's, unused:
 * the partner does not depend on it). Null only when the deallocator cannot be
 * found, which cannot happen while the plug-in is loaded. On Windows it is
 * defined when <windows.h> is included before this header. */
#if defined(_WIN32)
#if defined(_WINDOWS_)
static inline KelpReleaseBlockFunction kelpBlockRelease(void* pluginLibrary) {
  HMODULE runtime = GetModuleHandleA(KELP_BLOCK_RELEASE_MODULE);
  FARPROC symbol = runtime == NULL ? NULL : GetProcAddress(runtime, KELP_BLOCK_RELEASE_SYMBOL);
  KelpReleaseBlockFunction release = NULL;
  (void)pluginLibrary;
  if (symbol != NULL) memcpy(&release, &symbol, sizeof(release));
  return release;
}
#endif
#else
static inline KelpReleaseBlockFunction kelpBlockRelease(void* pluginLibrary) {
  /* The program's global scope first, as the dynamic linker searched it for
   * the plug-in's own operator new (RTLD_DEFAULT, null in glibc). */
#if defined(RTLD_DEFAULT)
  void* symbol = dlsym(RTLD_DEFAULT, KELP_BLOCK_RELEASE_SYMBOL);
#else
  void* symbol = dlsym(NULL, KELP_BLOCK_RELEASE_SYMBOL);
#endif
  KelpReleaseBlockFunction release = NULL;
  if (symbol == NULL) symbol = dlsym(pluginLibrary, KELP_BLOCK_RELEASE_SYMBOL);
  if (symbol != NULL) memcpy(&release, &symbol, sizeof(release));
  return release;
}
#endif

/* Releases an image record taken from the image list: the blocks of its two
 * containers, then the record itself, all three from the plug-in's operator
 * new. Pass the deallocator of kelpBlockRelease (a C++ host built with the
 * same compiler as the plug-in may pass a function that calls ::operator
 * delete: on Linux it binds as the plug-in's operator new does, on Windows its
 * linked-in run-time frees to msvcrt.dll as well). The record has no
 * destructor to run: it holds nothing else, and its pixels are the host's
 * bitmap, which the host frees as it allocated it, after taking
 * record->pixels. */
static inline void kelpReleaseImageRecord(KelpImageRecord* record, KelpReleaseBlockFunction releaseBlock) {
  if (record == NULL) return;
  if (record->recordBytes.data != NULL) releaseBlock(record->recordBytes.data);
  if (record->recordText.data != NULL) releaseBlock(record->recordText.data);
  releaseBlock(record);
}

/* ---- The layout, pinned. */

/* KELP_LAYOUT(bytes32, bytes64): an offset or size with 4-byte pointers, then
 * with 8-byte ones. A change to a record that updates one figure and not the
 * other fails to compile for the other width. */
#define KELP_LAYOUT(bytes32, bytes64) (sizeof(void*) == 4 ? (size_t)(bytes32) : (size_t)(bytes64))

KELP_STATIC_ASSERT(sizeof(void*) == 4 || sizeof(void*) == 8, "kelp has 32-bit and 64-bit builds");

KELP_STATIC_ASSERT(sizeof(KelpPointerList) == KELP_LAYOUT(28, 32), "PointerList size");
KELP_STATIC_ASSERT(offsetof(KelpPointerList, count) == KELP_LAYOUT(4, 4), "PointerList.count");
KELP_STATIC_ASSERT(offsetof(KelpPointerList, capacity) == KELP_LAYOUT(8, 8), "PointerList.capacity");
KELP_STATIC_ASSERT(offsetof(KelpPointerList, growStep) == KELP_LAYOUT(16, 16), "PointerList.growStep");
KELP_STATIC_ASSERT(offsetof(KelpPointerList, ownsItems) == KELP_LAYOUT(20, 20), "PointerList.ownsItems");
KELP_STATIC_ASSERT(offsetof(KelpPointerList, items) == KELP_LAYOUT(24, 24), "PointerList.items");

KELP_STATIC_ASSERT(sizeof(KelpLoadContext) == KELP_LAYOUT(84, 112), "LoadContext size");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, allocBitmap) == KELP_LAYOUT(12, 16), "LoadContext.allocBitmap");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, freeBitmap) == KELP_LAYOUT(16, 24), "LoadContext.freeBitmap");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, progress) == KELP_LAYOUT(20, 32), "LoadContext.progress");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, progressUser) == KELP_LAYOUT(24, 40), "LoadContext.progressUser");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, images) == KELP_LAYOUT(28, 48), "LoadContext.images");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, memData) == KELP_LAYOUT(64, 88), "LoadContext.memData");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, wants32Bit) == KELP_LAYOUT(68, 96), "LoadContext.wants32Bit");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, hasThumbSize) == KELP_LAYOUT(70, 98), "LoadContext.hasThumbSize");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, memSize) == KELP_LAYOUT(72, 100), "LoadContext.memSize");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, thumbWidth) == KELP_LAYOUT(76, 104), "LoadContext.thumbWidth");
KELP_STATIC_ASSERT(offsetof(KelpLoadContext, thumbHeight) == KELP_LAYOUT(80, 108), "LoadContext.thumbHeight");

KELP_STATIC_ASSERT(sizeof(KelpSizeRequest) == KELP_LAYOUT(20, 20), "SizeRequest size");
KELP_STATIC_ASSERT(offsetof(KelpSizeRequest, width) == KELP_LAYOUT(12, 12), "SizeRequest.width");
KELP_STATIC_ASSERT(offsetof(KelpSizeRequest, height) == KELP_LAYOUT(16, 16), "SizeRequest.height");

KELP_STATIC_ASSERT(sizeof(KelpGenString) == KELP_LAYOUT(24, 32), "an embedded string's size");
KELP_STATIC_ASSERT(offsetof(KelpGenString, count) == KELP_LAYOUT(4, 8), "string count");
KELP_STATIC_ASSERT(offsetof(KelpGenString, data) == KELP_LAYOUT(20, 24), "string data");
KELP_STATIC_ASSERT(sizeof(KelpGenByteArray) == KELP_LAYOUT(24, 32), "an embedded array's size");
KELP_STATIC_ASSERT(offsetof(KelpGenByteArray, data) == KELP_LAYOUT(20, 24), "array data");

KELP_STATIC_ASSERT(sizeof(KelpProgressInfo) == KELP_LAYOUT(40, 48), "ProgressInfo size");
KELP_STATIC_ASSERT(offsetof(KelpProgressInfo, current) == KELP_LAYOUT(4, 4), "ProgressInfo.current");
KELP_STATIC_ASSERT(offsetof(KelpProgressInfo, userValue) == KELP_LAYOUT(8, 8), "ProgressInfo.userValue");
KELP_STATIC_ASSERT(offsetof(KelpProgressInfo, flag) == KELP_LAYOUT(12, 12), "ProgressInfo.flag");
KELP_STATIC_ASSERT(offsetof(KelpProgressInfo, text) == KELP_LAYOUT(16, 16), "ProgressInfo.text");
KELP_STATIC_ASSERT(offsetof(KelpProgressInfo, text) + offsetof(KelpGenString, data) == KELP_LAYOUT(36, 40), "ProgressInfo text data");

KELP_STATIC_ASSERT(sizeof(KelpResolutionEntry) == KELP_LAYOUT(16, 16), "ResolutionEntry size");
KELP_STATIC_ASSERT(offsetof(KelpResolutionEntry, available) == KELP_LAYOUT(4, 4), "ResolutionEntry.available");
KELP_STATIC_ASSERT(offsetof(KelpResolutionEntry, width) == KELP_LAYOUT(8, 8), "ResolutionEntry.width");
KELP_STATIC_ASSERT(offsetof(KelpResolutionEntry, height) == KELP_LAYOUT(12, 12), "ResolutionEntry.height");

KELP_STATIC_ASSERT(sizeof(KelpPCDInfo) == KELP_LAYOUT(216, 232), "PCDInfo size");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, formatId) == KELP_LAYOUT(8, 12), "PCDInfo.formatId");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, fileSize) == KELP_LAYOUT(28, 32), "PCDInfo.fileSize");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, fileTime) == KELP_LAYOUT(68, 72), "PCDInfo.fileTime");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, description) == KELP_LAYOUT(72, 80), "PCDInfo.description");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, extraText) == KELP_LAYOUT(76, 88), "PCDInfo.extraText");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, width) == KELP_LAYOUT(88, 104), "PCDInfo.width");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, height) == KELP_LAYOUT(92, 108), "PCDInfo.height");
KELP_STATIC_ASSERT(offsetof(KelpPCDInfo, resolutions) == KELP_LAYOUT(100, 116), "PCDInfo.resolutions");

KELP_STATIC_ASSERT(sizeof(KelpImageRecord) == KELP_LAYOUT(1160, 1192), "ImageRecord size");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, width) == KELP_LAYOUT(4, 4), "ImageRecord.width");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, height) == KELP_LAYOUT(8, 8), "ImageRecord.height");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, ownsData) == KELP_LAYOUT(12, 12), "ImageRecord.ownsData");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, pixels) == KELP_LAYOUT(16, 16), "ImageRecord.pixels");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, metafile) == KELP_LAYOUT(20, 24), "ImageRecord.metafile");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, palette) == KELP_LAYOUT(24, 32), "ImageRecord.palette");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, hostFlag1) == KELP_LAYOUT(1048, 1056), "ImageRecord.hostFlag1");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, rowsAligned) == KELP_LAYOUT(1050, 1058), "ImageRecord.rowsAligned");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, hostValue1) == KELP_LAYOUT(1052, 1060), "ImageRecord.hostValue1");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, hostValue3) == KELP_LAYOUT(1060, 1068), "ImageRecord.hostValue3");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, recordText) == KELP_LAYOUT(1068, 1080), "ImageRecord.recordText");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, recordBytes) == KELP_LAYOUT(1092, 1112), "ImageRecord.recordBytes");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, hostValue4) == KELP_LAYOUT(1124, 1152), "ImageRecord.hostValue4");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, hostValue5) == KELP_LAYOUT(1136, 1164), "ImageRecord.hostValue5");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, resolutionX) == KELP_LAYOUT(1144, 1176), "ImageRecord.resolutionX");
KELP_STATIC_ASSERT(offsetof(KelpImageRecord, resolutionY) == KELP_LAYOUT(1152, 1184), "ImageRecord.resolutionY");

#ifdef __cplusplus
}
#endif

#endif /* KELP_HOST_H */
