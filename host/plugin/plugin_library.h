// Loading the plug-in by name and finding its four exports, as any host does.
#pragma once

#include "kelp/host.h"

#include <memory>
#include <string>

namespace host {

class PluginLibrary {
 public:
  // Loads the library at `path`; null with a reason in `error` when the file
  // cannot be loaded or lacks one of the four exports.
  static std::unique_ptr<PluginLibrary> open(const std::string& path, std::string& error);
  ~PluginLibrary();

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }

  KelpGetFilterInfoFunction getFilterInfo = nullptr;
  KelpGetFileInfoFunction getFileInfo = nullptr;
  KelpLoadImageDataFunction loadImageData = nullptr;
  KelpLoadImageThumbnailFunction loadImageThumbnail = nullptr;

 private:
  PluginLibrary(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* findExport(const char* name) const;

  void* handle_;
  std::string path_;
};

// The folder that holds the running program, without a trailing separator.
std::string executableDirectory();
// kelp.dll (Windows) or kelp.so (Linux) beside the running program, else in
// ../lib/kelp/ from it, where `cmake --install` puts it.
std::string defaultPluginPath();

}  // namespace host
