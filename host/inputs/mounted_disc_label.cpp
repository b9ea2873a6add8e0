/*
 * Finds the volume label of a disc mounted at a folder, or nothing when the folder is no such
 * place. On Windows the system is asked for the label of the volume rooted there. Elsewhere the
 * folder is looked up in the mount table, and the label is read from the volume descriptors on the
 * mount's source device. An empty label counts as none, so that a caller can fall back on another
 * name.
 */
#include "host/inputs/mounted_disc_label.h"

#include "disc/iso9660.h"
#include "host/core/file_system.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace host {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// A drive's root (D:\), or a folder where a volume is mounted.
bool isVolumeRoot(const fs::path& folder, const std::wstring& withSeparator) {
  if (folder.has_root_path() && folder.relative_path().empty()) return true;
  wchar_t volume[MAX_PATH + 1];
  // The call yields the root of the volume holding the folder, which equals the folder itself when
  // a volume is mounted right there; for a plain folder inside a volume it is a shorter path.
  return GetVolumePathNameW(withSeparator.c_str(), volume, MAX_PATH + 1) && _wcsicmp(volume, withSeparator.c_str()) == 0;
}

std::optional<std::string> mountedLabel(const std::string& folder, const std::string&) {
  std::error_code error;
  const fs::path absolute = fs::absolute(pathFromUtf8(folder), error).lexically_normal();
  std::wstring root = absolute.wstring();
  if (error || root.empty()) return std::nullopt;
  // Both the comparison in isVolumeRoot and GetVolumeInformationW need the closing backslash.
  if (root.back() != L'\\') root += L'\\';
  if (!isVolumeRoot(absolute, root)) return std::nullopt;
  wchar_t label[MAX_PATH + 1];
  if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return utf8FromWide(label);
}

#else

// A field of the mount table, whose spaces, tabs, newlines and backslashes
// are written as octal escapes ("\040").
std::string unescapedField(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte (\377 is 255). "\040" gives 0 *
    // 64 + 4 * 8 + 0 = 32, a space; a backslash without three such digits after it is kept as it
    // stands.
    const bool octal = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
                       field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
    if (!octal) {
      text += field[i];
      continue;
    }
    text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
    i += 3;
  }
  return text;
}

struct MountEntry {
  std::string mountPoint;
  std::string fileSystem;
  std::string source;
};

// One line: ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS.
std::optional<MountEntry> mountEntry(const std::string& line) {
  std::istringstream fields(line);
  // The number of optional fields varies, so type and source are found by the lone "-" and not by
  // position. The line is split while still escaped, since a decoded space in a mount point would
  // break it into two fields.
  std::vector<std::string> before;
  std::string field;
  while (fields >> field && field != "-") before.push_back(field);
  MountEntry entry;
  if (before.size() < 6 || !(fields >> entry.fileSystem >> entry.source)) return std::nullopt;
  entry.mountPoint = unescapedField(before[4]);
  entry.source = unescapedField(entry.source);
  return entry;
}

// The primary volume descriptor's label: the descriptors start at sector 16
// of `device` (a Photo CD's CD-i label may come first) and end at the set
// terminator.
std::optional<std::string> volumeLabelOn(const std::string& device) {
  constexpr long sectorSize = 2048;
  constexpr int firstDescriptor = 16;
  constexpr int descriptorsRead = 16;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(device, "rb"), &std::fclose);
  if (!file || std::fseek(file.get(), firstDescriptor * sectorSize, SEEK_SET) != 0) return std::nullopt;
  std::vector<std::uint8_t> sector(sectorSize);
  // Reads on from byte 32768 (16 * 2048), one sector a turn. Descriptors of other kinds are passed
  // over; the limit ends the search on a device that has no terminator.
  for (int n = 0; n < descriptorsRead; ++n) {
    if (std::fread(sector.data(), 1, sector.size(), file.get()) != sector.size()) return std::nullopt;
    disc::VolumeDescriptor primary;
    std::string error;
    const disc::DescriptorKind kind = disc::readVolumeDescriptor(sector.data(), primary, error);
    if (kind == disc::DescriptorKind::primary) return primary.label;
    if (kind != disc::DescriptorKind::other) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> mountedLabel(const std::string& folder, const std::string& mountTable) {
  std::error_code error;
  // Links and relative parts are resolved first, because the table's mount points are compared as
  // full paths.
  const fs::path place = fs::canonical(pathFromUtf8(folder), error);
  if (error) return std::nullopt;
  std::ifstream table(mountTable);
  std::optional<MountEntry> found;
  // The last mount at a place is the one seen there.
  for (std::string line; std::getline(table, line);) {
    std::optional<MountEntry> entry = mountEntry(line);
    if (entry && pathFromUtf8(entry->mountPoint) == place) found = entry;
  }
  // Checked after the whole table is read, so a disc hidden by a later mount at the same place
  // does not lend its label. A table that cannot be opened yields no entry and ends here too.
  if (!found || found->fileSystem != "iso9660") return std::nullopt;
  return volumeLabelOn(found->source);
}

#endif

}  // namespace

std::optional<std::string> mountedDiscLabel(const std::string& folder, const std::string& mountTable) {
  std::optional<std::string> label = mountedLabel(folder, mountTable);
  if (label && label->empty()) return std::nullopt;
  return label;
}

}  // namespace host
