// Disc images as inputs: a .iso, .bin, .img or .cue file stands for the
// pictures of PHOTO_CD/IMAGES on it, each read into memory when its turn
// comes, named "IMAGE: PHOTO_CD/IMAGES/IMG0001.PCD", dated by its directory
// record, its output named IMG0001.
#pragma once

#include "disc/disc_image.h"
#include "host/inputs/input_list.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace host {

// Named like a disc image: .iso, .bin, .img or .cue in any letter case.
bool isDiscImageName(const std::string& argument);

std::shared_ptr<const disc::DiscImage> openDiscImage(const std::string& argument, std::string& error);

// Adds the pictures of the disc image, its summary and its damage.
void addDiscImage(const std::string& argument, InputFiles& inputs);

// "read through damage in the disc image (2 bad sectors): the picture may
// show damage"; "the disc image ends before this file does (96% of it is
// there and is read): ..." for a file the image's end cuts.
std::string badSectorNotice(const disc::SectorReport& report);

// The name a file cut by the image's end is extracted under:
// "IMG0003.PCD" -> "IMG0003-partial.PCD".
std::string partialFileName(const std::string& name);

}  // namespace host
