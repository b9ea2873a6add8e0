// What the arguments stand for: the pictures to work on, the problems found
// while collecting them, and the discs among them.
#pragma once

#include "host/core/problem.h"
#include "host/inputs/picture_source.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// A disc among the inputs (or a folder of pictures found inside a folder
// argument): what `kelp info` tells of it, and which pictures are its.
struct DiscSummary {
  enum class Kind {
    Image,          // a disc image
    Folders,        // a disc's folders (a mounted disc, a copied disc tree)
    PictureFolder,  // a folder of pictures found below a folder argument
  };
  Kind kind = Kind::Image;
  std::string image;  // the image or folder as given or found
  // The output folder's name when a run holds several discs: the image's
  // name without extension, the disc root's name.
  std::string name;
  // An image's volume identifier; for a disc's folders the name of its root,
  // which a mounted disc takes from its volume label.
  std::string volumeLabel;
  int sessions = 1;
  int directorySession = 1;
  std::string framing;              // "raw Mode 2 sectors"
  std::vector<std::string> notes;   // how the image was read, no warning
  std::vector<std::string> files;   // the image's files on disk (a cue sheet and the files it names)
  std::size_t firstPicture = 0;     // index into InputFiles::files
  std::size_t pictureCount = 0;
};

struct InputFiles {
  std::vector<PictureSource> files;
  std::vector<Problem> problems;  // PATH, "no .pcd files in this folder"
  bool anyFolder = false;
  std::vector<DiscSummary> discs;
};

}  // namespace host
