// The commands of `kelp`. Each returns the program's exit status:
// 0 all done, 1 a file (or the plug-in) failed, 2 bad arguments, 130 cancelled.
#pragma once

#include "host/command_line.h"
#include "host/plugin_library.h"
#include "host/result_messages.h"

namespace host {

constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
constexpr int exitCancelled = 130;

int runFormats(const PluginLibrary& plugin);
int runInfo(const PluginLibrary& plugin, const Options& options);
int runConvert(const PluginLibrary& plugin, const Options& options);
int runSheet(const PluginLibrary& plugin, const Options& options);
// Needs no plug-in: copies the PCD files of disc images out.
int runExtract(const Options& options);
int runThumbnail(const PluginLibrary& plugin, const Options& options);
int runAlbum(const PluginLibrary& plugin, const Options& options);
// The plug-in's part of `kelp --version`; the host's own line comes first.
int runVersion(const PluginLibrary& plugin);

// The host's version, the project's version in CMake.
extern const char* const hostVersion;

}  // namespace host
