// kelp --version: the host's version and whatever the plug-in tells of
// itself. The plug-in's exports carry no version, so it is named by its file
// and what it registers.
#include "host/commands/commands.h"

#include "host/core/console.h"
#include "host/inputs/file_names.h"
#include "host/plugin/filter_registration.h"

#include <cstdio>
#include <string>

namespace host {

#ifndef KELP_VERSION
#error "KELP_VERSION is set by host/CMakeLists.txt from the project's version"
#endif
const char* const hostVersion = KELP_VERSION;

namespace {

// "PCD - Kodak Photo CD" from "|PCD - Kodak Photo CD|*.pcd".
std::string filterDescription(const std::string& filterText) {
  std::size_t start = filterText.find_first_not_of('|');
  if (start == std::string::npos) return "";
  std::size_t end = filterText.find('|', start);
  return filterText.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

int runVersion(const PluginLibrary& plugin) {
  std::string error;
  std::optional<std::vector<FilterRegistration>> registrations = readFilterRegistrations(plugin, error);
  std::string registered;
  if (registrations && !registrations->empty()) {
    const FilterRegistration& first = registrations->front();
    registered = ", module \"" + first.moduleName + "\" (" + filterDescription(first.filterText) + ")";
  }
  // The four exports and their records hold no version, so none can be read.
  writeLine(stdout, "plug-in " + fileName(plugin.path()) + " at " + plugin.path() + registered +
                        ", version not recorded (a plug-in's exports carry none)");
  if (!registrations) {
    printError(error);
    return exitFailure;
  }
  return exitSuccess;
}

}  // namespace host
