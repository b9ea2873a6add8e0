// The pictures named on the command line: files as given, and for a folder
// every file in it whose name ends in .pcd in any letter case, the way a Photo
// CD's PHOTO_CD/IMAGES folder holds them (IMG0001.PCD ...), in natural order. A
// folder holding PHOTO_CD/IMAGES (a mounted disc) stands for that folder's
// pictures; a disc image (.iso, .bin, .img, .cue) for the pictures on it.
#pragma once

#include "host/picture_source.h"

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

InputFiles collectInputFiles(const std::vector<std::string>& arguments);

// Natural, case-insensitive order: IMG0003 before img0004 before IMG0010,
// IMG2 before IMG10.
bool naturalLess(const std::string& left, const std::string& right);

// The file name without its folder and without its last extension.
std::string fileStem(const std::string& path);
// The file name without its folder.
std::string fileName(const std::string& path);

}  // namespace host
