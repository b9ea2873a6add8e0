/*
 * Collects the formats the plug-in registers. readFilterRegistrations passes the plug-in a
 * callback, which allocates one record per call, and a list to hold the records. The count the
 * plug-in answers must match the list before anything is copied out. FilterList releases the
 * records on return, so the result holds copies of its own.
 */
#include "host/plugin/filter_registration.h"

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

std::string copyText(const char* text) { return text != nullptr ? text : ""; }

void* KELP_CALL registerFilter(std::uint32_t formatId, std::uint32_t filterFlags, std::int32_t third,
                               const char* signaturePattern, const char* extension, const char* filterText,
                               const char* moduleName) {
  // Nothing may be thrown back through the plug-in's frames.
  try {
    // The texts are copied, so the record does not depend on how long the plug-in keeps its
    // strings.
    return new FilterRegistration{formatId,           filterFlags,          third,
                                  copyText(signaturePattern), copyText(extension), copyText(filterText),
                                  copyText(moduleName)};
  } catch (...) {
    return nullptr;
  }
}

// The filter list: items from malloc, entries the host's own.
class FilterList {
 public:
  FilterList() {
    std::memset(&list, 0, sizeof(list));
    list.growStep = 4;
  }
  ~FilterList() {
    // Entries come from new and the item array from malloc, so each needs its matching release.
    // Deleting a null entry does nothing.
    for (std::uint32_t i = 0; i < list.count; ++i) delete static_cast<FilterRegistration*>(list.items[i]);
    std::free(list.items);
  }
  // A copy would release the same entries and array a second time.
  FilterList(const FilterList&) = delete;
  FilterList& operator=(const FilterList&) = delete;

  KelpPointerList list;
};

}  // namespace

std::optional<std::vector<FilterRegistration>> readFilterRegistrations(const PluginLibrary& plugin,
                                                                       std::string& error) {
  FilterList filters;
  std::uint32_t count = plugin.getFilterInfo(&registerFilter, &filters.list);
  if (count != filters.list.count) {
    error = "GetFilterInfo answered " + std::to_string(count) + " but the list holds " +
            std::to_string(filters.list.count);
    return std::nullopt;
  }
  std::vector<FilterRegistration> registrations;
  for (std::uint32_t i = 0; i < filters.list.count; ++i) {
    const auto* entry = static_cast<const FilterRegistration*>(filters.list.items[i]);
    if (entry != nullptr) registrations.push_back(*entry);
  }
  return registrations;
}

}  // namespace host
