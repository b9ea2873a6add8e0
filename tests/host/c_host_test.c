/*
 * A host written in C and built as C, which does what kelp/host.h tells a C
 * host to do: loads the plug-in, registers its format, reads a picture's
 * information by path and from memory, loads it through both loaders and
 * gives back everything it received as the header says (kelpDestroyPCDInfo,
 * kelpReleaseImageRecord with kelpBlockRelease, the list blocks and bitmaps
 * with the shared run-time's free). Under the sanitizer build any wrong
 * pairing (free for a block from operator new) or leak ends the run.
 *
 * usage: c_host_test PICTURE.pcd   (a Base picture, 768 x 512, landscape)
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "kelp/host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Raised by CHECK; main turns any count above zero into exit status 1. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the run, so code that depends on the
   condition has to test it again afterwards. The do/while wrapper makes the macro one statement,
   and the condition is evaluated once, which matters because plug-in calls stand inside it. */
#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                         \
    }                                                                     \
  } while (0)

/* ---- The plug-in, by name, as any host finds it. */

typedef struct Plugin {
  void* library;
  KelpGetFilterInfoFunction getFilterInfo;
  KelpGetFileInfoFunction getFileInfo;
  KelpLoadImageDataFunction loadImageData;
  KelpLoadImageThumbnailFunction loadImageThumbnail;
} Plugin;

/* Gives NULL when the library has no export of that name; openPlugin relies on this. */
static void* findExport(void* library, const char* name) {
#ifdef _WIN32
  FARPROC symbol = GetProcAddress((HMODULE)library, name);
  void* found = NULL;
  /* ISO C defines no cast between function and object pointers, so the bytes are copied; this
     needs both kinds to have the same size. */
  memcpy(&found, &symbol, sizeof(found));
  return found;
#else
  return dlsym(library, name);
#endif
}

/* Returns 1 only when the library is loaded and all four names are found. On 0 the function
   pointers have not been set and must not be called. */
static int openPlugin(Plugin* plugin) {
  void* symbols[4];
  const char* names[4] = {KELP_EXPORT_GET_FILTER_INFO, KELP_EXPORT_GET_FILE_INFO, KELP_EXPORT_LOAD_IMAGE_DATA,
                          KELP_EXPORT_LOAD_IMAGE_THUMBNAIL};
  int i;
#ifdef _WIN32
  plugin->library = (void*)LoadLibraryA("kelp.dll");
#else
  /* RTLD_NOW makes an unresolved symbol fail here rather than at a later call. The "./" ties the
     lookup to the current directory instead of the library search path. */
  plugin->library = dlopen("./kelp.so", RTLD_NOW | RTLD_LOCAL);
#endif
  if (plugin->library == NULL) return 0;
  for (i = 0; i < 4; ++i) {
    symbols[i] = findExport(plugin->library, names[i]);
    if (symbols[i] == NULL) return 0;
  }
  /* The indices follow the order of names above; a changed order there has to be repeated here. */
  memcpy(&plugin->getFilterInfo, &symbols[0], sizeof(void*));
  memcpy(&plugin->getFileInfo, &symbols[1], sizeof(void*));
  memcpy(&plugin->loadImageData, &symbols[2], sizeof(void*));
  memcpy(&plugin->loadImageThumbnail, &symbols[3], sizeof(void*));
  return 1;
}

/* The function pointers in plugin lead into the library, so no call through them may follow this. */
static void closePlugin(Plugin* plugin) {
#ifdef _WIN32
  FreeLibrary((HMODULE)plugin->library);
#else
  dlclose(plugin->library);
#endif
}

/* ---- Host callbacks. */

typedef struct FilterEntry {
  /* Each argument of the registration is kept by value, so the later checks do not depend on how
     long the plug-in's strings live. */
  uint32_t formatId;
  uint32_t filterFlags;
  int32_t third;
  char signaturePattern[32];
  char extension[8];
  char filterText[64];
  char moduleName[16];
} FilterEntry;

/* Cuts the text to size - 1 characters and always terminates it, so size must be at least 1. A
   ten-character text copied into extension[8] keeps its first seven, and would then fail the
   strcmp in registerTheFormat. */
static void copyText(char* to, size_t size, const char* from) {
  size_t length = strlen(from);
  if (length >= size) length = size - 1;
  memcpy(to, from, length);
  to[length] = '\0';
}

/* The plug-in puts the returned pointer into the host's list, where registerTheFormat finds it as
   items[0] and frees it. */
static void* KELP_CALL registerFilter(uint32_t formatId, uint32_t filterFlags, int32_t third,
                                       const char* signaturePattern, const char* extension, const char* filterText,
                                       const char* moduleName) {
  FilterEntry* entry = (FilterEntry*)malloc(sizeof(FilterEntry));
  if (entry == NULL) return NULL;
  entry->formatId = formatId;
  entry->filterFlags = filterFlags;
  entry->third = third;
  copyText(entry->signaturePattern, sizeof(entry->signaturePattern), signaturePattern);
  copyText(entry->extension, sizeof(entry->extension), extension);
  copyText(entry->filterText, sizeof(entry->filterText), filterText);
  copyText(entry->moduleName, sizeof(entry->moduleName), moduleName);
  return entry;
}

/* Raised for each block allocBitmap hands out and lowered for each one freeBitmap takes back; main
   expects 0 at the end. */
static int bitmapsHeld = 0;

static void* KELP_CALL allocBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  /* Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
     units, so 16 bytes. A 768-pixel row needs no padding and takes 2304. */
  size_t stride = (size_t)(((width * bitsPerPixel + 31) / 32) * 4);
  void* pixels = malloc(stride * (size_t)height);
  if (pixels != NULL) ++bitmapsHeld;
  return pixels;
}

static void KELP_CALL freeBitmap(void* pixels) {
  /* A NULL was not counted by allocBitmap, so it must not lower the count either. decode_test.cpp
     expects such a call after a successful load. */
  if (pixels == NULL) return;
  free(pixels);
  --bitmapsHeld;
}

/* Any answer other than 0 lets the load continue. */
static uint8_t KELP_CALL goOn(KelpProgressInfo* info) {
  (void)info;
  return 1;
}

/* ---- The steps. */

static void registerTheFormat(const Plugin* plugin) {
  KelpPointerList filters;
  FilterEntry* entry;
  memset(&filters, 0, sizeof(filters));
  /* The zeroed list is empty, so the first item makes it grow by one step, which is the capacity
     of 4 checked below. */
  filters.growStep = 4;
  CHECK(plugin->getFilterInfo(&registerFilter, &filters) == 1);
  CHECK(filters.count == 1 && filters.capacity == 4 && filters.items != NULL);
  /* CHECK has only counted the failure; without this return items[0] could be read from an empty
     list. */
  if (filters.count != 1 || filters.items == NULL) return;
  entry = (FilterEntry*)filters.items[0];
  CHECK(entry != NULL);
  if (entry != NULL) {
    CHECK(entry->formatId == KELP_FORMAT_ID);
    CHECK(entry->filterFlags == KELP_FILTER_FLAGS);
    CHECK(entry->third == KELP_FILTER_THIRD);
    CHECK(strcmp(entry->signaturePattern, KELP_SIGNATURE_PATTERN) == 0);
    CHECK(strcmp(entry->extension, KELP_EXTENSION) == 0);
    CHECK(strcmp(entry->filterText, KELP_FILTER_TEXT) == 0);
    CHECK(strcmp(entry->moduleName, KELP_MODULE_NAME) == 0);
  }
  /* The items block was grown by the plug-in's realloc: the shared free. */
  free(entry);
  free(filters.items);
}

/* Starts each load from a cleared context. That also drops the images.items pointer which
   takeImage has freed, so a context must pass through here before it is used again. With memory
   NULL and size 0 the picture comes from the path. */
static void newContext(KelpLoadContext* context, const uint8_t* memory, uint32_t memorySize) {
  memset(context, 0, sizeof(*context));
  context->allocBitmap = &allocBitmap;
  context->freeBitmap = &freeBitmap;
  context->progress = &goOn;
  context->images.growStep = 1;
  context->memData = memory;
  context->memSize = memorySize;
}

/* fileSize is separate from memorySize because a read by path passes no memory but must still
   report the size of the file. */
static void readInformation(const Plugin* plugin, const char* path, const uint8_t* memory, uint32_t memorySize,
                            uint32_t fileSize) {
  KelpLoadContext context;
  KelpPCDInfo* info = NULL;
  newContext(&context, memory, memorySize);
  CHECK(plugin->getFileInfo(path, &context, &info) == KELP_RCOK);
  CHECK(info != NULL);
  if (info != NULL) {
    CHECK(info->formatId == KELP_FORMAT_ID);
    CHECK(info->fileSize == fileSize);
    CHECK(info->width == 768 && info->height == 512);
    CHECK(info->description != NULL && strcmp(info->description, "Kodak Photo CD") == 0);
    /* Index 3 is the Base level, 768 x 512. */
    CHECK(info->resolutions[3].available && info->resolutions[3].width == 768);
  }
  kelpDestroyPCDInfo(info);
}

/* Takes the one image record of a load and gives back what it holds. */
static void takeImage(const Plugin* plugin, KelpLoadContext* context, int32_t width, int32_t height,
                      int32_t bitsPerPixel) {
  KelpImageRecord* record;
  void* pixels;
  CHECK(context->images.count == 1);
  /* Without exactly one record there is nothing certain to read at items[0]. */
  if (context->images.count != 1) return;
  record = (KelpImageRecord*)context->images.items[0];
  CHECK(record->width == width && record->height == height && record->bitsPerPixel == bitsPerPixel);
  CHECK(record->ownsData == 0 && record->rowsAligned == 1 && record->resolutionX == 72.0);
  CHECK(record->recordText.data != NULL && record->recordBytes.data != NULL);
  /* ownsData is 0, so releasing the record leaves the pixels to the host. The pointer is fetched
     first because the record cannot be read once it is released. */
  pixels = record->pixels;
  kelpReleaseImageRecord(record, kelpBlockRelease(plugin->library));
  freeBitmap(pixels);
  /* The list block goes last, after the record it pointed to; the context itself lives on the
     caller's stack. */
  free(context->images.items);
}

static void loadPictures(const Plugin* plugin, const char* path, const uint8_t* memory, uint32_t memorySize) {
  KelpLoadContext context;
  KelpSizeRequest request;

  newContext(&context, memory, memorySize);
  memset(&request, 0, sizeof(request));
  /* 700 x 500 lies between the levels 384 x 256 and 768 x 512. The larger is expected, and its
     size is written back into the request. */
  request.width = 700;
  request.height = 500;
  CHECK(plugin->loadImageData(path, &context, &request) == KELP_RCOK);
  CHECK(request.width == 768 && request.height == 512);
  takeImage(plugin, &context, 768, 512, 24);

  /* The second load needs a fresh context, since the list block of the first is already freed. */
  newContext(&context, memory, memorySize);
  context.wants32Bit = 1;
  context.hasThumbSize = 1;
  /* 300 x 200 is above 192 x 128, so the thumbnail expected is 384 x 256, here at 32 bits per
     pixel. */
  context.thumbWidth = 300;
  context.thumbHeight = 200;
  CHECK(plugin->loadImageThumbnail(path, &context) == KELP_RCOK);
  takeImage(plugin, &context, 384, 256, 32);
}

/* Returns a malloc block that the caller frees, or NULL for a file that cannot be opened, is empty
   or is read short. The size is stored once the length is known, even when the read then fails; if
   the file cannot be opened it stays as the caller set it. */
static uint8_t* readWholeFile(const char* path, uint32_t* size) {
  FILE* file = fopen(path, "rb");
  long length;
  uint8_t* bytes = NULL;
  if (file == NULL) return NULL;
  /* The order matters: the length is the position at the end, and the position must be back at the
     start before fread. */
  if (fseek(file, 0, SEEK_END) == 0 && (length = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
    bytes = (uint8_t*)malloc((size_t)length);
    if (bytes != NULL && fread(bytes, 1, (size_t)length, file) != (size_t)length) {
      free(bytes);
      bytes = NULL;
    }
    *size = (uint32_t)length;
  }
  fclose(file);
  return bytes;
}

int main(int argc, char** argv) {
  Plugin plugin;
  uint8_t* memory;
  uint32_t size = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: c_host_test PICTURE.pcd\n");
    return 2;
  }
  if (!openPlugin(&plugin)) {
    fprintf(stderr, "cannot load the plug-in with its four exports\n");
    return 1;
  }
  /* takeImage passes this release function on with every record, so its presence is checked before
     any load. */
  CHECK(kelpBlockRelease(plugin.library) != NULL);
  memory = readWholeFile(argv[1], &size);
  CHECK(memory != NULL);

  registerTheFormat(&plugin);
  readInformation(&plugin, argv[1], NULL, 0, size);
  loadPictures(&plugin, argv[1], NULL, 0);
  /* A file that could not be read has already been counted as a failure, and only the passes from
     memory are left out. */
  if (memory != NULL) {
    readInformation(&plugin, "", memory, size, size);
    loadPictures(&plugin, "", memory, size);
  }
  /* Holds only if all the bitmaps of both passes came back through freeBitmap. */
  CHECK(bitmapsHeld == 0);

  free(memory);
  /* Unloading comes after the last record is released, because the release function is obtained
     from the library. */
  closePlugin(&plugin);
  if (failures == 0) printf("c_host_test: every check passed\n");
  return failures == 0 ? 0 : 1;
}
