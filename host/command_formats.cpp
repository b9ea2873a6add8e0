// kelp formats: what GetFilterInfo registers, as the host's filter list
// receives it.
#include "host/commands.h"

#include "host/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host {

namespace {

// The host's own registration record; the plug-in only stores its pointer.
struct FilterEntry {
  // The fields stand in the order of registerFilter's parameters, which fills them by position.
  std::uint32_t formatId;
  std::uint32_t filterFlags;
  std::int32_t third;
  // Copies, so the entry does not depend on how long the plug-in keeps its own text.
  std::string signaturePattern;
  std::string extension;
  std::string filterText;
  std::string moduleName;
};

// Building a std::string from a null pointer is undefined, so null becomes the empty text.
std::string copyText(const char* text) { return text != nullptr ? text : ""; }

void* KELP_CALL registerFilter(std::uint32_t formatId, std::uint32_t filterFlags, std::int32_t third,
                               const char* signaturePattern, const char* extension, const char* filterText,
                               const char* moduleName) {
  // Nothing may be thrown back through the plug-in's frames.
  try {
    return new FilterEntry{formatId,           filterFlags,          third,
                           copyText(signaturePattern), copyText(extension), copyText(filterText),
                           copyText(moduleName)};
  } catch (...) {
    // runFormats skips null items when it prints.
    return nullptr;
  }
}

// The filter list: items from malloc, entries the host's own.
class FilterList {
 public:
  FilterList() {
    // With count and items zero, the destructor has nothing to delete and free gets null, which is
    // allowed, if no item is ever added.
    std::memset(&list, 0, sizeof(list));
    list.growStep = 4;
  }
  ~FilterList() {
    // The cast back to FilterEntry is needed for its strings to be destroyed; deleting a null item
    // does nothing.
    for (std::uint32_t i = 0; i < list.count; ++i) delete static_cast<FilterEntry*>(list.items[i]);
    std::free(list.items);
  }
  // A copy would share the items, and both destructors would free them.
  FilterList(const FilterList&) = delete;
  FilterList& operator=(const FilterList&) = delete;

  KelpPointerList list;
};

std::string fourCharacters(std::uint32_t code) {
  std::string letters;
  // Reads from the highest byte down and drops zero bytes: 0x41424300 gives "ABC".
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    if (c != 0) letters += c;
  }
  return letters;
}

std::string printable(const std::string& text) {
  std::string shown;
  // Unsigned, so that byte 0xFF prints as \xFF and is not widened to a negative int.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

// The host's pattern notation: "*N" and one byte stand for N of that byte
// ('?' for any byte); everything else is itself.
std::string describePattern(const std::string& pattern) {
  // Collects plain bytes in `literal` until a repeat interrupts them: "*16?AB" becomes "16 bytes
  // of any value, the text AB".
  std::string description;
  std::string literal;
  auto addPart = [&](const std::string& part) { description += (description.empty() ? "" : ", ") + part; };
  auto flushLiteral = [&] {
    if (!literal.empty()) addPart("the text " + printable(literal));
    literal.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '*') {
      literal += pattern[i];
      continue;
    }
    std::size_t digits = i + 1;
    while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9') ++digits;
    // A star without digits, or with no byte after them, is plain text; in "*12" the digits then
    // follow as literals too.
    if (digits == i + 1 || digits >= pattern.size()) {
      literal += pattern[i];
      continue;
    }
    // Text before the repeat must be listed before it.
    flushLiteral();
    std::string count = pattern.substr(i + 1, digits - i - 1);
    unsigned char byte = static_cast<unsigned char>(pattern[digits]);
    char value[8];
    std::snprintf(value, sizeof(value), "0x%02X", byte);
    addPart(count + (byte == '?' ? " bytes of any value" : std::string(" bytes of ") + value));
    // Now on the repeated byte, which the loop's own step passes over.
    i = digits;
  }
  flushLiteral();
  return description;
}

void printEntry(const FilterEntry& entry) {
  std::printf("%s\n", fourCharacters(entry.formatId).c_str());
  std::printf("  format id    0x%08X\n", static_cast<unsigned>(entry.formatId));
  std::printf("  flags        0x%08X\n", static_cast<unsigned>(entry.filterFlags));
  std::printf("  third value  %d\n", static_cast<int>(entry.third));
  std::printf("  signature    \"%s\": %s\n", printable(entry.signaturePattern).c_str(),
              describePattern(entry.signaturePattern).c_str());
  std::printf("  extension    %s\n", entry.extension.c_str());
  std::printf("  filter text  %s\n", entry.filterText.c_str());
  std::printf("  module       %s\n", entry.moduleName.c_str());
}

}  // namespace

int runFormats(const PluginLibrary& plugin) {
  FilterList filters;
  std::uint32_t count = plugin.getFilterInfo(&registerFilter, &filters.list);
  // The answer and the list must agree before the items are printed. On either return `filters`
  // frees the entries and the array.
  if (count != filters.list.count) {
    printError("GetFilterInfo answered " + std::to_string(count) + " but the list holds " +
               std::to_string(filters.list.count));
    return exitFailure;
  }
  for (std::uint32_t i = 0; i < filters.list.count; ++i) {
    const auto* entry = static_cast<const FilterEntry*>(filters.list.items[i]);
    if (entry != nullptr) printEntry(*entry);
  }
  writeText(stdout, std::to_string(count) + " format" + (count == 1 ? "" : "s") + " registered by " + plugin.path() +
                        "\n");
  // A plug-in that registers nothing counts as a failure.
  return count > 0 ? exitSuccess : exitFailure;
}

}  // namespace host
