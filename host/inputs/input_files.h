// The pictures named on the command line: files as given, and for a folder
// every file in it whose name ends in .pcd in any letter case, the way a Photo
// CD's PHOTO_CD/IMAGES folder holds them (IMG0001.PCD ...), in natural order. A
// folder holding PHOTO_CD/IMAGES (a mounted disc) stands for that folder's
// pictures; a disc image (.iso, .bin, .img, .cue) for the pictures on it.
#pragma once

#include "host/inputs/input_list.h"

#include <string>
#include <vector>

namespace host {

InputFiles collectInputFiles(const std::vector<std::string>& arguments);

}  // namespace host
