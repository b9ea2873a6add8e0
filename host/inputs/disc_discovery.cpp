#include "host/inputs/disc_discovery.h"

#include "disc/cue_sheet.h"
#include "disc/disc_image.h"
#include "host/core/ascii_text.h"
#include "host/core/file_system.h"
#include "host/inputs/disc_inputs.h"
#include "host/inputs/file_names.h"
#include "host/inputs/mounted_disc_label.h"
#include "host/inputs/program_arguments.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

bool isNamed(const fs::path& path, const char* name) {
  return asciiLowerCase(utf8FromPath(path.filename())) == asciiLowerCase(name);
}

// The folder itself, with no separator at its end and "." or ".." resolved,
// so that its last part is its name.
fs::path namedFolder(const fs::path& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (error) absolute = folder;
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  return absolute;
}

// What a disc's folders are called: the volume label of a disc mounted there
// (a drive's root or a mount point), else the name of the folder at its root,
// else "disc".
std::string discRootName(const fs::path& root) {
  fs::path folder = namedFolder(root);
  if (std::optional<std::string> label = mountedDiscLabel(utf8FromPath(folder))) return *label;
  std::string name = utf8FromPath(folder.filename());
  return name.empty() ? "disc" : name;
}

std::vector<fs::directory_entry> entriesInNaturalOrder(const fs::path& folder, std::error_code& error) {
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    entries.push_back(*entry);
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return naturalLess(utf8FromPath(a.path().filename()), utf8FromPath(b.path().filename()));
  });
  return entries;
}

FoundInput discFolders(const std::string& shown, const fs::path& images, const fs::path& root) {
  FoundInput found;
  found.kind = FoundInput::Kind::DiscFolders;
  found.path = shown;
  found.imagesFolder = utf8FromPath(images);
  found.discName = discRootName(root);
  return found;
}

// The disc whose folders `folder` is part of: its root (holding PHOTO_CD/IMAGES),
// its PHOTO_CD folder or its IMAGES folder inside PHOTO_CD.
std::optional<FoundInput> discFoldersAt(const fs::path& folder, const std::string& shown) {
  if (std::optional<fs::path> images = photoCdImagesBelow(folder)) return discFolders(shown, *images, folder);
  fs::path named = namedFolder(folder);
  if (isNamed(named, "PHOTO_CD"))
    if (std::optional<fs::path> images = childFolderNamed(folder, "IMAGES"))
      return discFolders(shown, *images, named.parent_path());
  if (isNamed(named, "IMAGES") && isNamed(named.parent_path(), "PHOTO_CD"))
    return discFolders(shown, folder, named.parent_path().parent_path());
  return std::nullopt;
}

FoundInput discImage(const std::string& path) {
  FoundInput found;
  found.kind = FoundInput::Kind::DiscImage;
  found.path = path;
  found.discName = fileStem(path);
  return found;
}

FoundInput problem(const std::string& path, const std::string& text) {
  FoundInput found;
  found.kind = FoundInput::Kind::Problem;
  found.path = path;
  found.problem = text;
  return found;
}

bool isPictureFile(const fs::directory_entry& entry) {
  return disc::hasPcdExtension(utf8FromPath(entry.path().filename()));
}

// Adds what `folder` holds: a disc's folders, or its own pictures, the disc
// images in it and what its folders hold, `depth` levels below the argument.
// Returns whether anything was found.
bool searchFolder(const fs::path& folder, const std::string& shown, int depth, std::vector<FoundInput>& found) {
  if (std::optional<FoundInput> disc = discFoldersAt(folder, shown)) {
    found.push_back(*disc);
    return true;
  }
  std::error_code error;
  std::vector<fs::directory_entry> entries = entriesInNaturalOrder(folder, error);
  if (error) {
    found.push_back(problem(shown, "cannot be read (" + error.message() + ")"));
    return true;
  }
  const std::size_t before = found.size();
  if (std::any_of(entries.begin(), entries.end(), isPictureFile)) {
    FoundInput pictures;
    pictures.kind = FoundInput::Kind::PictureFolder;
    pictures.path = shown;
    // A folder of pictures found below the argument is a group of its own,
    // like a disc; the argument's own pictures are not.
    if (depth > 0) pictures.discName = discRootName(folder);
    found.push_back(pictures);
  }
  for (const fs::directory_entry& entry : entries) {
    std::error_code typeError;
    const std::string name = utf8FromPath(entry.path());
    if (isDiscImageName(name) && entry.is_regular_file(typeError)) {
      found.push_back(discImage(name));
    } else if (depth < deepestDiscSearch && entry.is_directory(typeError) && !entry.is_symlink(typeError) &&
               !isPictureFile(entry)) {
      // A link to a folder is not followed, so that no walk goes round.
      searchFolder(entry.path(), name, depth + 1, found);
    }
  }
  return found.size() > before;
}

// The files a cue sheet names, as paths beside it; nothing when it cannot be
// read (opening the disc says why).
std::vector<fs::path> filesNamedBy(const std::string& cue) {
  std::error_code error;
  if (fs::file_size(pathFromUtf8(cue), error) > disc::largestCueSheet || error) return {};
  std::vector<std::uint8_t> bytes;
  std::string problemText;
  if (!readWholeFile(cue, bytes, problemText)) return {};
  std::optional<disc::CueSheet> sheet = disc::parseCueSheet(std::string(bytes.begin(), bytes.end()), problemText);
  if (!sheet) return {};
  std::vector<fs::path> files;
  for (const std::string& file : sheet->files) files.push_back(pathFromUtf8(cue).parent_path() / pathFromUtf8(file));
  return files;
}

bool isCueSheet(const std::string& path) { return asciiLowerCase(utf8FromPath(pathFromUtf8(path).extension())) == ".cue"; }

// Takes away the images that a cue sheet among the inputs names: they are
// read as part of its disc.
void dropImagesOfCueSheets(std::vector<FoundInput>& found) {
  std::vector<fs::path> named;
  for (const FoundInput& input : found)
    if (input.kind == FoundInput::Kind::DiscImage && isCueSheet(input.path))
      for (fs::path& file : filesNamedBy(input.path)) named.push_back(std::move(file));
  if (named.empty()) return;
  auto isNamedByACue = [&named](const FoundInput& input) {
    if (input.kind != FoundInput::Kind::DiscImage || isCueSheet(input.path)) return false;
    return std::any_of(named.begin(), named.end(), [&input](const fs::path& file) {
      std::error_code error;
      return fs::equivalent(pathFromUtf8(input.path), file, error);
    });
  };
  found.erase(std::remove_if(found.begin(), found.end(), isNamedByACue), found.end());
}

}  // namespace

std::optional<fs::path> childFolderNamed(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::error_code typeError;
    if (entry->is_directory(typeError) && isNamed(entry->path(), name.c_str())) return entry->path();
  }
  return std::nullopt;
}

std::optional<fs::path> photoCdImagesBelow(const fs::path& folder) {
  std::optional<fs::path> photoCd = childFolderNamed(folder, "PHOTO_CD");
  if (!photoCd) return std::nullopt;
  return childFolderNamed(*photoCd, "IMAGES");
}

std::vector<FoundInput> discoverInputs(const std::vector<std::string>& arguments) {
  std::vector<FoundInput> found;
  for (const std::string& argument : arguments) {
    std::error_code error;
    fs::path path = pathFromUtf8(argument);
    if (isUnmatchedWildcard(argument)) {
      found.push_back(problem(argument, "no file matches"));
    } else if (fs::is_directory(path, error) && !disc::hasPcdExtension(argument)) {
      // A folder stands for what it holds; one named like a picture (x.pcd)
      // was meant as a picture file.
      if (!searchFolder(path, argument, 0, found))
        found.push_back(problem(argument, "no .pcd files and no Photo CD disc in this folder"));
    } else if (isDiscImageName(argument) && (fs::is_regular_file(path, error) || !fs::exists(path, error))) {
      found.push_back(discImage(argument));
    } else {
      FoundInput picture;
      picture.path = argument;
      found.push_back(picture);
    }
  }
  dropImagesOfCueSheets(found);
  return found;
}

}  // namespace host
