// kelp formats: what GetFilterInfo registers, as the host's filter list
// receives it.
#include "host/commands/commands.h"

#include "host/core/console.h"
#include "host/inputs/signature_pattern.h"
#include "host/plugin/filter_registration.h"

#include <cstdio>
#include <string>

namespace host {

namespace {

std::string fourCharacters(std::uint32_t code) {
  std::string letters;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    if (c != 0) letters += c;
  }
  return letters;
}

void printEntry(const FilterRegistration& entry) {
  std::printf("%s\n", fourCharacters(entry.formatId).c_str());
  std::printf("  format id    0x%08X\n", static_cast<unsigned>(entry.formatId));
  std::printf("  flags        0x%08X\n", static_cast<unsigned>(entry.filterFlags));
  std::printf("  third value  %d\n", static_cast<int>(entry.third));
  std::printf("  signature    \"%s\": %s\n", printableBytes(entry.signaturePattern).c_str(),
              SignaturePattern(entry.signaturePattern).describe().c_str());
  std::printf("  extension    %s\n", entry.extension.c_str());
  std::printf("  filter text  %s\n", entry.filterText.c_str());
  std::printf("  module       %s\n", entry.moduleName.c_str());
}

}  // namespace

int runFormats(const PluginLibrary& plugin) {
  std::string error;
  std::optional<std::vector<FilterRegistration>> registrations = readFilterRegistrations(plugin, error);
  if (!registrations) {
    printError(error);
    return exitFailure;
  }
  for (const FilterRegistration& entry : *registrations) printEntry(entry);
  std::size_t count = registrations->size();
  writeText(stdout, std::to_string(count) + " format" + (count == 1 ? "" : "s") + " registered by " + plugin.path() +
                        "\n");
  return count > 0 ? exitSuccess : exitFailure;
}

}  // namespace host
