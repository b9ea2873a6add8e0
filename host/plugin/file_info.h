// GetFileInfo as the host uses it: the plug-in's record is read into plain
// values and destroyed at once through its own destructor.
#pragma once

#include "host/plugin/plugin_input.h"
#include "host/plugin/plugin_library.h"

#include <array>
#include <cstdint>
#include <string>

namespace host {

struct ResolutionLevel {
  int level = 0;
  bool available = false;
  std::int32_t width = 0;  // as delivered, turned for a portrait picture
  std::int32_t height = 0;
};

struct FileInfo {
  std::uint32_t fileSize = 0;
  std::uint32_t fileTime = 0;  // seconds since 1970-01-01 UTC
  std::string description;
  std::int32_t width = 0;  // the largest resolution, as delivered
  std::int32_t height = 0;
  std::array<ResolutionLevel, 7> levels{};

  bool portrait() const { return height > width; }
  // The largest level the file stores (up to 16Base); 64Base is only an
  // enlargement of 16Base, so it is never the natural choice.
  int largestStoredLevel() const;
  // The available levels as "1-3", or "1-4 6" should a file ever skip one.
  std::string levelList() const;

  // 64Base, which no file stores: the plug-in enlarges 16Base to make it.
  static constexpr int interpolatedLevel = 6;
};

struct FileInfoOutcome {
  KelpResultCode result = KELP_IERR;
  FileInfo info;  // filled when result is KELP_RCOK
};

FileInfoOutcome readFileInfo(const PluginLibrary& plugin, const PluginInput& input);

}  // namespace host
