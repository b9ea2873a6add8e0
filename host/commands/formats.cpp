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

// Reads the code from its highest byte down, so 0x41424300 gives "ABC". Zero bytes are dropped
// wherever they stand, which keeps a NUL out of the printed line; a code of 0 gives an empty
// string.
std::string fourCharacters(std::uint32_t code) {
  std::string letters;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    if (c != 0) letters += c;
  }
  return letters;
}

void printEntry(const FilterRegistration& entry) {
  // Both numbers are formatted here in turn: "0x", eight digits and the closing NUL take 11 of the
  // 16 bytes. Each is copied into a string before the next overwrites it.
  char number[16];
  writeLine(stdout, fourCharacters(entry.formatId));
  std::snprintf(number, sizeof(number), "0x%08X", static_cast<unsigned>(entry.formatId));
  writeLine(stdout, std::string("  format id    ") + number);
  std::snprintf(number, sizeof(number), "0x%08X", static_cast<unsigned>(entry.filterFlags));
  writeLine(stdout, std::string("  flags        ") + number);
  writeLine(stdout, "  third value  " + std::to_string(static_cast<int>(entry.third)));
  writeLine(stdout, "  signature    \"" + printableBytes(entry.signaturePattern) +
                        "\": " + SignaturePattern(entry.signaturePattern).describe());
  writeLine(stdout, "  extension    " + entry.extension);
  writeLine(stdout, "  filter text  " + entry.filterText);
  writeLine(stdout, "  module       " + entry.moduleName);
}

}  // namespace

int runFormats(const PluginLibrary& plugin) {
  std::string error;
  // An empty optional means the registrations could not be read, and `error` tells why; an empty
  // list is a successful read and goes on to the count.
  std::optional<std::vector<FilterRegistration>> registrations = readFilterRegistrations(plugin, error);
  if (!registrations) {
    printError(error);
    return exitFailure;
  }
  for (const FilterRegistration& entry : *registrations) printEntry(entry);
  std::size_t count = registrations->size();
  writeLine(stdout, std::to_string(count) + " format" + (count == 1 ? "" : "s") + " registered by " + plugin.path());
  // A plug-in that registers nothing still gets its "0 formats" line, but the run fails, so a
  // script can tell from the exit code alone.
  return count > 0 ? exitSuccess : exitFailure;
}

}  // namespace host
