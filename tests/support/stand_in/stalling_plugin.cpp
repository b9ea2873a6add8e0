// A stand-in plug-in for the Ctrl-C tests of the kelp program: the real
// kelp.so beside it does the work, but a load of a file whose name holds
// "stall" first holds on without a single progress call until the process
// ends, the way a load stuck inside a plug-in does: only an end that the
// program forces can end it. It says so on stderr when it starts holding on,
// so that a test knows when to press Ctrl-C.
#include "kelp/host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

void* realPlugin() {
  static void* handle = [] {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&realPlugin), &self);
    std::string path = self.dli_fname != nullptr ? self.dli_fname : "";
    std::size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kelp.so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }();
  return handle;
}

template <typename Function>
Function real(const char* name) {
  void* handle = realPlugin();
  return handle == nullptr ? nullptr : reinterpret_cast<Function>(dlsym(handle, name));
}

void stallFor(const char* path) {
  if (path == nullptr || std::strstr(path, "stall") == nullptr) return;
  const char text[] = "stand-in: holding on in the load\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof(text) - 1);
  (void)ignored;
  for (;;) pause();
}

}  // namespace

#define STAND_IN_EXPORT extern "C" __attribute__((visibility("default")))

STAND_IN_EXPORT std::uint32_t KELP_CALL GetFilterInfo(KelpRegisterFilterFunction registerFilter,
                                                      KelpPointerList* filterList) {
  auto function = real<KelpGetFilterInfoFunction>(KELP_EXPORT_GET_FILTER_INFO);
  return function == nullptr ? 0 : function(registerFilter, filterList);
}

STAND_IN_EXPORT KelpResultCode KELP_CALL GetFileInfo(const char* path, KelpLoadContext* context, KelpPCDInfo** out) {
  auto function = real<KelpGetFileInfoFunction>(KELP_EXPORT_GET_FILE_INFO);
  return function == nullptr ? KELP_IERR : function(path, context, out);
}

STAND_IN_EXPORT KelpResultCode KELP_CALL LoadImageData(const char* path, KelpLoadContext* context,
                                                       KelpSizeRequest* request) {
  auto function = real<KelpLoadImageDataFunction>(KELP_EXPORT_LOAD_IMAGE_DATA);
  stallFor(path);
  return function == nullptr ? KELP_IERR : function(path, context, request);
}

STAND_IN_EXPORT KelpResultCode KELP_CALL LoadImageThumbnail(const char* path, KelpLoadContext* context) {
  auto function = real<KelpLoadImageThumbnailFunction>(KELP_EXPORT_LOAD_IMAGE_THUMBNAIL);
  stallFor(path);
  return function == nullptr ? KELP_IERR : function(path, context);
}
