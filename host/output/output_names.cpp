#include "host/output/output_names.h"

#include "host/core/ascii_text.h"
#include "host/core/file_system.h"

#include <map>

namespace host {

bool isSafeFileName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!letter && c != '_' && c != '-' && c != '.') return false;
  }
  const std::string base = asciiLowerCase(name.substr(0, name.find('.')));
  static const char* const devices[] = {"con", "prn", "aux", "nul"};
  for (const char* device : devices)
    if (base == device) return false;
  if (base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '0' &&
      base[3] <= '9')
    return false;
  return true;
}

std::optional<ImageFormat> formatOfName(const std::string& path) {
  std::string extension = utf8FromPath(pathFromUtf8(path).extension());
  if (extension.size() < 2) return std::nullopt;
  return imageFormatNamed(extension.substr(1));
}

std::string collisionKey(const std::string& path) { return asciiLowerCase(path); }

std::string outputFileName(const std::string& stem, ImageFormat format) {
  return stem + "." + imageFormatExtension(format);
}

std::vector<GivenName> giveNames(const std::string& folder, const std::vector<WantedName>& wanted,
                                 const std::vector<bool>& claims) {
  std::vector<GivenName> given(wanted.size());
  std::map<std::string, std::size_t> firstClaim;
  std::map<std::string, std::size_t> claimants;
  std::vector<std::string> keys(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const WantedName& want = wanted[i];
    if (want.fromOutside && !isSafeFileName(want.fileName)) {
      given[i].problem = "its name cannot be a file name";
      continue;
    }
    std::filesystem::path place = pathFromUtf8(folder);
    if (!want.subfolder.empty()) place /= pathFromUtf8(want.subfolder);
    const std::string path = utf8FromPath(place / pathFromUtf8(want.fileName));
    keys[i] = collisionKey(path);
    ++claimants[keys[i]];
    if (!claims.empty() && !claims[i]) continue;
    auto first = firstClaim.emplace(keys[i], i);
    if (first.second) {
      given[i].path = path;
    } else {
      given[i].problem = path + " is already made from " + wanted[first.first->second].input;
    }
  }
  for (std::size_t i = 0; i < wanted.size(); ++i)
    if (!keys[i].empty()) given[i].sharedWith = claimants[keys[i]];
  return given;
}

}  // namespace host
