// A stand-in plug-in for the Ctrl-C tests of the kelp program: the real
// kelp.so beside it does the work, but the load of a file whose name holds
//   "stall" holds on without a single progress call until the process ends,
//           the way a load stuck inside a plug-in does: only an end that the
//           program forces can end it;
//   "hold"  holds on in its reading step, reporting progress until the
//           program's answer is "stop", and then fails as a cancelled read
//           (USRA), the way a long decode does when Ctrl-C comes in it;
//   "gate"  holds on, reporting progress, until a file of the same name with
//           ".open" added exists beside it, then loads the picture: a test
//           lets the run go on once it has seen what it waits for.
// Each says so on stderr when it starts holding on, so that a test knows when
// to press Ctrl-C or to open the gate.
#include "kelp/host.h"

#include <dlfcn.h>
#include <sys/stat.h>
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

bool named(const char* path, const char* part) { return path != nullptr && std::strstr(path, part) != nullptr; }

void say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void stallFor(const char* path) {
  if (!named(path, "stall")) return;
  say("stand-in: holding on in the load\n");
  for (;;) pause();
}

// One progress report of the reading step, as the plug-in sends it; true
// while the program answers "go on" (no callback: always).
bool reportReading(KelpLoadContext* context, std::int32_t current) {
  if (context == nullptr || context->progress == nullptr) return true;
  static char step[] = "loading...";
  KelpProgressInfo info{};
  info.total = 100;
  info.current = current;
  info.userValue = context->progressUser;
  info.flag = 1;
  info.text.count = sizeof(step);
  info.text.capacity = sizeof(step);
  info.text.data = step;
  return (context->progress(&info) & 0xFF) != 0;
}

// The reading step's start, then step reports until `goOn` says enough or the
// program answers "stop"; false for "stop".
template <typename GoOn>
bool readUntil(KelpLoadContext* context, GoOn goOn) {
  reportReading(context, -1);
  for (std::int32_t step = 1;; step = step % 99 + 1) {
    if (!goOn()) return true;
    if (!reportReading(context, step)) return false;
    usleep(2000);  // a pace for the reports, not a wait on anything
  }
}

bool exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// Whether the load goes on to the real plug-in: false when the program
// stopped a held load.
bool holdFor(const char* path, KelpLoadContext* context) {
  if (named(path, "hold")) {
    say("stand-in: holding on, calling back\n");
    readUntil(context, [] { return true; });
    return false;
  }
  if (named(path, "gate")) {
    say("stand-in: waiting at the gate\n");
    const std::string gate = std::string(path) + ".open";
    return readUntil(context, [&] { return !exists(gate); });
  }
  return true;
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
  if (!holdFor(path, context)) return KELP_USRA;
  return function == nullptr ? KELP_IERR : function(path, context, request);
}

STAND_IN_EXPORT KelpResultCode KELP_CALL LoadImageThumbnail(const char* path, KelpLoadContext* context) {
  auto function = real<KelpLoadImageThumbnailFunction>(KELP_EXPORT_LOAD_IMAGE_THUMBNAIL);
  stallFor(path);
  if (!holdFor(path, context)) return KELP_USRA;
  return function == nullptr ? KELP_IERR : function(path, context);
}
