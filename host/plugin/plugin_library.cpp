/*
 * Loads the plug-in at run time and resolves its four exports into typed function pointers, with
 * the Windows and POSIX differences confined to three small helpers. A PluginLibrary is handed out
 * only when all four exports were found, so its callers need not test the pointers. The path
 * helpers further down work out where the plug-in file is expected, starting from the running
 * program's own directory.
 */
#include "host/plugin/plugin_library.h"

#include "host/core/file_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace host {

namespace {

#ifdef _WIN32
constexpr char pathSeparator = '\\';
constexpr const char* pluginFileName = "kelp.dll";

void* loadLibrary(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryW(wideFromUtf8(path).c_str());
  if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void unloadLibrary(void* handle) { FreeLibrary(reinterpret_cast<HMODULE>(handle)); }
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
}
#else
constexpr char pathSeparator = '/';
constexpr const char* pluginFileName = "kelp.so";

void* loadLibrary(const std::string& path, std::string& error) {
  // dlopen searches the library path for a bare name; a host means the file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves the plug-in's undefined symbols here, so a missing dependency is reported as
  // a failed load and not in the middle of a later call. RTLD_LOCAL keeps its symbols from
  // resolving references in libraries loaded afterwards.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = dlerror();
  return handle;
}
void unloadLibrary(void* handle) { dlclose(handle); }
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
#endif

// The bytes are copied because C++ supports a cast between an object pointer and a function
// pointer only conditionally; the assertion stops the build where the two differ in size.
template <typename Function>
Function asFunction(void* symbol) {
  Function function;
  static_assert(sizeof(function) == sizeof(symbol));
  std::memcpy(&function, &symbol, sizeof(function));
  return function;
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::open(const std::string& path, std::string& error) {
  void* handle = loadLibrary(path, error);
  if (handle == nullptr) return nullptr;
  // From here the object owns the handle, so the early return for a missing export also unloads
  // the library.
  std::unique_ptr<PluginLibrary> library(new PluginLibrary(handle, path));
  // The order matters: each name's position is the index used for its symbol in the assignments
  // below.
  const char* names[] = {KELP_EXPORT_GET_FILTER_INFO, KELP_EXPORT_GET_FILE_INFO, KELP_EXPORT_LOAD_IMAGE_DATA,
                         KELP_EXPORT_LOAD_IMAGE_THUMBNAIL};
  void* symbols[4];
  for (int i = 0; i < 4; ++i) {
    symbols[i] = library->findExport(names[i]);
    if (symbols[i] == nullptr) {
      error = std::string("it has no export named ") + names[i];
      return nullptr;
    }
  }
  library->getFilterInfo = asFunction<KelpGetFilterInfoFunction>(symbols[0]);
  library->getFileInfo = asFunction<KelpGetFileInfoFunction>(symbols[1]);
  library->loadImageData = asFunction<KelpLoadImageDataFunction>(symbols[2]);
  library->loadImageThumbnail = asFunction<KelpLoadImageThumbnailFunction>(symbols[3]);
  return library;
}

// The function pointers taken from the library are invalid after this, so the object must outlive
// every call through them.
PluginLibrary::~PluginLibrary() { unloadLibrary(handle_); }

void* PluginLibrary::findExport(const char* name) const { return findSymbol(handle_, name); }

std::string executableDirectory() {
#ifdef _WIN32
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut off and reported with the buffer's full size, so that length
  // counts as a failure too.
  if (length == 0 || length >= buffer.size()) return ".";
  std::string file = utf8FromWide(std::wstring(buffer.data(), length));
  std::size_t cut = file.find_last_of("\\/");
#else
  std::vector<char> buffer(4096);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return ".";
  // readlink() writes no terminating zero, so the string is built from the returned length.
  std::string file(buffer.data(), static_cast<std::size_t>(length));
  std::size_t cut = file.find_last_of('/');
#endif
  if (cut == std::string::npos) return ".";
  // For a program directly in the root, such as /host, the cut is at 0 and substr() would give an
  // empty string, not the root directory.
  if (cut == 0) return std::string(1, pathSeparator);
  return file.substr(0, cut);
}

std::string defaultPluginPath() {
  // Beside the program in the build folder (and on Windows); in an installed
  // tree the program is in bin/ and the plug-in in lib/kelp/.
  std::string beside = executableDirectory() + pathSeparator + pluginFileName;
  std::string installed = executableDirectory() + pathSeparator + ".." + pathSeparator + "lib" + pathSeparator + "kelp" +
                          pathSeparator + pluginFileName;
  std::error_code error;
  // The file beside the program wins when both exist. When neither does, the path beside it is
  // still returned, and loading it then reports the error. The error_code overloads keep a failed
  // lookup from throwing.
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) return installed;
  return beside;
}

}  // namespace host
