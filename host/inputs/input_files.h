// The pictures named on the command line: files as given; for a folder every
// file in it whose name ends in .pcd in any letter case, the way a Photo CD's
// PHOTO_CD/IMAGES folder holds them (IMG0001.PCD ...), in natural order; for a
// disc's folders (its root, PHOTO_CD or IMAGES folder) the pictures of its
// IMAGES folder; for a disc image (.iso, .bin, .img, .cue) the pictures on it;
// and for a folder holding discs (disc_discovery.h) each of them.
#pragma once

#include "host/inputs/input_list.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host {

InputFiles collectInputFiles(const std::vector<std::string>& arguments);

// Why a path must not be read as an input, or "" when it may (a missing file
// is the plug-in's to report). Reading would wait for a writer at a FIFO,
// and a device or socket is no picture file or disc image.
std::string inputPathProblem(const std::filesystem::path& path);

}  // namespace host
