// The commands of `kelp`, called through the command table
// (host/cli/command_table.h). Each returns the program's exit status
// (host/core/exit_status.h).
#pragma once

#include "host/commands/options.h"
#include "host/core/console.h"
#include "host/core/exit_status.h"
#include "host/inputs/picture_recognition.h"
#include "host/plugin/plugin_library.h"
#include "host/plugin/result_messages.h"

#include <memory>
#include <optional>

namespace host {

// The plug-in --plugin names, else the one beside the program; null, with
// the reason printed, when it cannot be loaded.
std::unique_ptr<PluginLibrary> openPluginFor(const Options& options);

// The recogniser of the plug-in's registered pattern (--force honoured);
// nothing, with the reason printed, when the plug-in registers none.
std::optional<PictureRecogniser> recogniserFor(const PluginLibrary& plugin, const Options& options);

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
