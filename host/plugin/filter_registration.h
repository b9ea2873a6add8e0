// What GetFilterInfo registers, read the way a host reads it: through the
// host's own registerFilter callback into a filter list of the host's.
#pragma once

#include "host/plugin/plugin_library.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FilterRegistration {
  std::uint32_t formatId = 0;
  std::uint32_t filterFlags = 0;
  std::int32_t third = 0;
  std::string signaturePattern;
  std::string extension;
  std::string filterText;
  std::string moduleName;
};

// Every format the plug-in registers; nothing, with the reason in `error`,
// when its answer and the list disagree.
std::optional<std::vector<FilterRegistration>> readFilterRegistrations(const PluginLibrary& plugin,
                                                                       std::string& error);

}  // namespace host
