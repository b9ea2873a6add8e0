// What the arguments stand for: the pictures to work on, the problems found
// while collecting them, and the disc images among them.
#pragma once

#include "host/inputs/picture_source.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// A disc image among the inputs: what `kelp info` tells of it.
struct DiscSummary {
  std::string image;  // as given
  std::string volumeLabel;
  int sessions = 1;
  int directorySession = 1;
  std::string framing;              // "raw Mode 2 sectors"
  std::vector<std::string> notes;   // "only one session found (...)"
  std::size_t firstPicture = 0;     // index into InputFiles::files
  std::size_t pictureCount = 0;
};

struct InputFiles {
  std::vector<PictureSource> files;
  std::vector<std::string> problems;  // "PATH: no .pcd files in this folder"
  bool anyFolder = false;
  std::vector<DiscSummary> discs;
};

}  // namespace host
