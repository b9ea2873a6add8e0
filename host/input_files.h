// The pictures named on the command line: files as given, and for a folder
// every file in it whose name ends in .pcd in any letter case, the way a Photo
// CD's PHOTO_CD/IMAGES folder holds them (IMG0001.PCD ...), sorted by name.
#pragma once

#include "host/picture_source.h"

#include <string>
#include <vector>

namespace host {

struct InputFiles {
  std::vector<PictureSource> files;
  std::vector<std::string> problems;  // "PATH: no .pcd files in this folder"
  bool anyFolder = false;
};

InputFiles collectInputFiles(const std::vector<std::string>& arguments);

// The file name without its folder and without its last extension.
std::string fileStem(const std::string& path);
// The file name without its folder.
std::string fileName(const std::string& path);

}  // namespace host
