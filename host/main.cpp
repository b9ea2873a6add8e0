// kelp: the reference host. It loads kelp.dll / kelp.so the way an image
// application does and offers the plug-in's work on the command line.
#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/inputs/program_arguments.h"
#include "host/pipeline/interrupt.h"
#include "host/plugin/plugin_library.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace host {

namespace {

int runCommand(const Options& options) {
  if (options.command == Command::Extract) return runExtract(options);
  std::string pluginPath = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
  std::string error;
  if (options.command == Command::Version) std::printf("kelp %s\n", hostVersion);
  std::unique_ptr<PluginLibrary> plugin = PluginLibrary::open(pluginPath, error);
  if (!plugin) {
    printError("cannot load the plug-in " + pluginPath + ": " + error);
    return exitFailure;
  }
  switch (options.command) {
    case Command::Formats: return runFormats(*plugin);
    case Command::Info: return runInfo(*plugin, options);
    case Command::Convert: return runConvert(*plugin, options);
    case Command::Sheet: return runSheet(*plugin, options);
    case Command::Thumbnail: return runThumbnail(*plugin, options);
    case Command::Version: return runVersion(*plugin);
    case Command::Extract:
    case Command::Help: break;
  }
  return exitSuccess;
}

}  // namespace

}  // namespace host

namespace {

int runProgram(const std::vector<std::string>& arguments) {
  host::ParsedCommandLine parsed = host::parseCommandLine(arguments);
  if (!parsed.options) {
    host::printError(parsed.error + " (see kelp --help)");
    return host::exitUsage;
  }
  if (parsed.options->command == host::Command::Help) {
    std::printf("%s", host::usageText().c_str());
    return host::exitSuccess;
  }
  host::installInterruptHandler();
  int status = host::exitFailure;
  try {
    status = host::runCommand(*parsed.options);
  } catch (const std::exception& exception) {
    host::printError(std::string("stopped: ") + exception.what());
  }
  host::endInOrder();
  return status;
}

}  // namespace

#ifdef _WIN32
// The wide entry point (linked with -municode): argv as the system holds it,
// so that every name arrives, whatever the ANSI code page can spell.
int wmain(int argc, wchar_t** argv) { return runProgram(host::programArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return runProgram(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
