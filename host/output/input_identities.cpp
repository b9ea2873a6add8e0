#include "host/output/input_identities.h"

#include "host/core/file_system.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace host {

std::optional<FileIdentity> identityOf(const std::string& path) {
  if (path.empty() || path == "-") return std::nullopt;
#ifdef _WIN32
  // Asking for no access opens even a file another program holds open.
  HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(file, &information) && GetFileType(file) == FILE_TYPE_DISK &&
                     (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!known) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
#else
  // The 64-bit call, so that a 32-bit build knows a disc image of 2 GiB and
  // more, or a file system's 64-bit inode numbers, as well.
  struct stat64 status;
  if (stat64(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#endif
}

void InputIdentities::add(const std::string& path) {
  if (std::optional<FileIdentity> identity = identityOf(path)) files_.emplace(*identity, path);
}

std::optional<std::string> InputIdentities::inputAt(const std::string& output) const {
  if (files_.empty()) return std::nullopt;
  std::optional<FileIdentity> identity = identityOf(output);
  if (!identity) return std::nullopt;
  auto found = files_.find(*identity);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

}  // namespace host
