// What each argument stands for, found before anything is opened: a picture
// file, a folder of pictures, a disc image, or the folders of a disc (a
// mounted disc, a copied disc tree) given by its root, its PHOTO_CD folder
// or its IMAGES folder. A folder that is none of these is searched for discs
// a few levels down (a shoebox of disc images and disc trees). A BIN that a
// cue sheet among the inputs names belongs to that cue's disc and is not
// taken again on its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct FoundInput {
  enum class Kind {
    Picture,        // a file handed to the plug-in as it is
    PictureFolder,  // the .pcd files of `path`
    DiscFolders,    // a disc's folders: the .pcd files of `imagesFolder`
    DiscImage,      // a .iso, .bin, .img or .cue file
    Problem,        // `problem` says what is wrong with `path`
  };
  Kind kind = Kind::Picture;
  // As given, or as found inside a folder that was given (UTF-8).
  std::string path;
  // For DiscFolders: the folder whose .pcd files are the disc's pictures
  // (ROOT/PHOTO_CD/IMAGES in the letter case found).
  std::string imagesFolder;
  // For a disc: the name its output folder takes when a run holds several
  // discs (the image's name without extension, the disc root's name).
  std::string discName;
  std::string problem;
};

// The inputs in the order given; inside a folder in natural order of the
// names, its own pictures first.
std::vector<FoundInput> discoverInputs(const std::vector<std::string>& arguments);

// How many folder levels below an argument discs are looked for.
constexpr int deepestDiscSearch = 3;

// The folder in `folder` called `name` in any letter case, when it is there.
std::optional<std::filesystem::path> childFolderNamed(const std::filesystem::path& folder, const std::string& name);
// PHOTO_CD/IMAGES (in any letter case) below `folder`, when it is there.
std::optional<std::filesystem::path> photoCdImagesBelow(const std::filesystem::path& folder);

}  // namespace host
