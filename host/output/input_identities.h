// The files a run reads, known by their identity on disk: the device and
// inode, or on Windows the volume serial number and the file ID. A name is
// checked against every input at once, whatever spelling, hard link or
// symbolic link leads to it, so a run of any size checks each of its outputs
// in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace host {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
};

struct FileIdentityHash {
  std::size_t operator()(const FileIdentity& identity) const {
    return static_cast<std::size_t>(identity.file * 0x9E3779B97F4A7C15ull ^ identity.device);
  }
};

// The identity of the regular file `path` leads to (through symbolic links);
// nothing for a name that is no regular file or cannot be looked at.
std::optional<FileIdentity> identityOf(const std::string& path);

class InputIdentities {
 public:
  // Adds `path` when it is a regular file; the first name given for a file
  // is the one told.
  void add(const std::string& path);
  // The input that `output` is, by any name or link; nothing when none.
  std::optional<std::string> inputAt(const std::string& output) const;
  std::size_t size() const { return files_.size(); }

 private:
  std::unordered_map<FileIdentity, std::string, FileIdentityHash> files_;
};

}  // namespace host
