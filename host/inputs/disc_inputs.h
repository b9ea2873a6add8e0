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

// With several discs in one run, each disc's outputs go to a folder named
// after its image.
void giveEachDiscItsFolder(InputFiles& inputs);
// The folder names for those images: each image's name without its
// extension, "-2", "-3" ... added where two images share a name (a/disc.cue,
// b/disc.cue).
std::vector<std::string> discFolderNames(const std::vector<std::string>& images);

// PHOTO_CD/IMAGES (in any letter case) below `folder`, when it is there.
std::optional<std::filesystem::path> photoCdImagesBelow(const std::filesystem::path& folder);

// "read through 2 bad sectors (the first at sector 1234): the picture may
// show damage"
std::string badSectorNotice(const disc::SectorReport& report);

}  // namespace host
