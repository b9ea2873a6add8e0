// A file in the working folder that lives as long as the object: named after
// the running test, so that tests running at the same time never share one,
// and removed when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelp_test {

class TempFile {
 public:
  // Creates the file with the given bytes (an empty file when none).
  explicit TempFile(const std::vector<std::uint8_t>& bytes = {});
  ~TempFile();

  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }
  // The file's bytes as they are on disk now.
  std::vector<std::uint8_t> contents() const;
  // Sets the file's modification time, in seconds since 1970.
  bool setModificationTime(std::uint32_t secondsSince1970) const;

 private:
  std::string path_;
};

}  // namespace kelp_test
