/*
 * Supplies the table of libtiff entry points, taken from the linked library on Windows and looked
 * up by name at run time elsewhere. There tiffCalls runs load once and keeps its result, whose
 * table find fills one symbol at a time. The table is handed out only if every lookup succeeded;
 * otherwise each caller gets null and the same stored reason.
 */
#include "host/output/tiff_library.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace host::output {

#ifdef _WIN32

const TiffCalls* tiffCalls(std::string&) {
  // Filled by position, so the order must match the fields of TiffCalls: the two handler setters
  // share a type, and swapping them would still compile.
  static const TiffCalls linked{TIFFClientOpenExt,
                                TIFFClose,
                                TIFFCreateDirectory,
                                TIFFCreateEXIFDirectory,
                                TIFFFlush,
                                TIFFFreeDirectory,
                                TIFFOpenOptionsAlloc,
                                TIFFOpenOptionsFree,
                                TIFFOpenOptionsSetErrorHandlerExtR,
                                TIFFOpenOptionsSetWarningHandlerExtR,
                                TIFFSetField,
                                TIFFWriteCustomDirectory,
                                TIFFWriteRawStrip};
  return &linked;
}

#else

namespace {

// The outcome of loading the library: the calls, or why there are none.
struct LoadedTiff {
  TiffCalls calls{};
  // While this is false, calls may hold null pointers.
  bool loaded = false;
  std::string reason;
};

// Call is deduced from the field, so the signature comes from tiffio.h; dlsym matches the name
// alone.
template <typename Call>
bool find(void* library, const char* name, Call& call, std::string& reason) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (call == nullptr) reason = std::string(KELP_LIBTIFF_SONAME " has no ") + name;
  return call != nullptr;
}

LoadedTiff load() {
  LoadedTiff result;
  // The same library that the build linked against: its soname, looked up
  // the way the loader looks up the program's own libraries.
  void* library = dlopen(KELP_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // Read once into a variable, because dlerror clears its message when it returns it.
    const char* why = dlerror();
    result.reason = std::string(KELP_LIBTIFF_SONAME " could not be loaded") + (why != nullptr ? ": " : "") +
                    (why != nullptr ? why : "");
    return result;
  }
  TiffCalls& calls = result.calls;
  std::string& reason = result.reason;
  // The chain stops at the first missing symbol, so reason names that one: without TIFFFlush,
  // flush and every field after it stay null.
  result.loaded = find(library, "TIFFClientOpenExt", calls.clientOpenExt, reason) &&
                  find(library, "TIFFClose", calls.close, reason) &&
                  find(library, "TIFFCreateDirectory", calls.createDirectory, reason) &&
                  find(library, "TIFFCreateEXIFDirectory", calls.createExifDirectory, reason) &&
                  find(library, "TIFFFlush", calls.flush, reason) &&
                  find(library, "TIFFFreeDirectory", calls.freeDirectory, reason) &&
                  find(library, "TIFFOpenOptionsAlloc", calls.openOptionsAlloc, reason) &&
                  find(library, "TIFFOpenOptionsFree", calls.openOptionsFree, reason) &&
                  find(library, "TIFFOpenOptionsSetErrorHandlerExtR", calls.setErrorHandler, reason) &&
                  find(library, "TIFFOpenOptionsSetWarningHandlerExtR", calls.setWarningHandler, reason) &&
                  find(library, "TIFFSetField", calls.setField, reason) &&
                  find(library, "TIFFWriteCustomDirectory", calls.writeCustomDirectory, reason) &&
                  find(library, "TIFFWriteRawStrip", calls.writeRawStrip, reason);
  // Kept loaded for the rest of the process either way: a library that is
  // missing a call is not tried again.
  return result;
}

}  // namespace

const TiffCalls* tiffCalls(std::string& reason) {
  // Threads arriving together wait for one load, and a failure is kept as well.
  static const LoadedTiff tiff = load();
  if (!tiff.loaded) reason = tiff.reason;
  return tiff.loaded ? &tiff.calls : nullptr;
}

#endif

}  // namespace host::output
