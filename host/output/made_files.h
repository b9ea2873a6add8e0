// What kelp made in an output folder, and from what: a small record beside
// the files (one line per file: what made it, then its name inside the
// folder), so that a later run keeps a file only when it is the one this run
// would make, replaces one that kelp made from another picture, and leaves a
// file kelp did not make to the user. Deciding so reads the record once and
// looks at no file's contents.
//
// A line is added as each file is finished, after its rename, so an end at
// any moment leaves no file recorded as made from something it is not; the
// record is written anew, each name once, when the run ends.
#pragma once

#include "host/output/image_output.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

// What a file was made from: the picture's identity (the size of its file
// and a hash of its header and smallest image, the same for a copy of the
// same picture on any disc or folder) and what was made of it (a level, a
// format).
std::string pictureMaker(std::uint64_t fileSize, const std::vector<std::uint8_t>& start, const std::string& made);
// How many bytes of a picture's start pictureMaker takes: the header and the
// Base/16 image after it.
constexpr std::size_t pictureMakerBytes = 48 * 1024;

class MadeFiles {
 public:
  // Where an existing file at a name stands.
  enum class Standing {
    Absent,         // nothing there
    Made,           // made by kelp from the same maker: kept
    MadeFromOther,  // made by kelp from another: replaced
    NotKelps,       // not in the record: the user's
  };

  // The record named `recordName` in `folder`; none when there is none. False,
  // with the reason, when a file stands at its name that is no such record.
  bool read(const std::string& folder, const std::string& recordName, std::string& problem);

  // `name` is inside the folder, with '/' between its parts.
  Standing standing(const std::string& name, const std::string& maker) const;
  // Notes that `name` is now made from `maker`, adding its line to the
  // record on disk; from any thread.
  void made(const std::string& name, const std::string& maker);
  // Writes the record anew, each name once. False, with the reason, when it
  // cannot be written.
  bool save(std::string& problem);

  std::string pathOf(const std::string& name) const;
  // Every name the record holds, as it was made, in the order first made.
  std::vector<std::string> names() const;

 private:
  std::string folder_;
  std::string recordPath_;
  std::unordered_map<std::string, std::string> makers_;  // by collisionKey of the name
  std::vector<std::string> names_;                        // in the order first made
  std::unordered_map<std::string, std::string> spelled_;  // key -> the name as made
  mutable std::mutex mutex_;
  bool appendFailed_ = false;
};

}  // namespace host
