// A zip of existing files, written by minizip (Debian's libminizip, the same
// version built for Windows): every member stored as it is, without
// recompression, since the files it takes (JPEG, PNG, Photo CD pictures) are
// compressed already or gain nothing. The zip goes the careful way every
// output goes (a temporary name beside the final one, renamed when whole).
#pragma once

#include "host/output/image_output.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ZipMember {
  std::string name;  // inside the zip, parts between '/': "HOLIDAY_98/IMG0001.jpg"
  std::string path;  // the file it is read from
  std::optional<std::int64_t> modified;  // seconds since 1970-01-01 UTC, stored as such
};

// Whether `name` stays inside the folder it is taken in (a zip's member
// unpacked anywhere, a name in a folder's record): a relative path of parts
// between '/', never absolute, never with a drive, a backslash, an empty
// part, "." or "..".
bool isSafeRelativeName(const std::string& name);

// Writes the members, in order, as `path`. Failed with the reason when a
// member cannot be read or its name is not safe (nothing is left then);
// otherwise as writeFileBytes.
WriteOutcome writeZip(const std::string& path, const std::vector<ZipMember>& members, const WritePolicy& policy);

}  // namespace host
