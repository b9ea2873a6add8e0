#include "host/inputs/input_files.h"

#include "host/core/ascii_text.h"
#include "host/core/file_system.h"
#include "host/inputs/disc_discovery.h"
#include "host/inputs/disc_inputs.h"
#include "host/inputs/file_names.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

bool hasPcdExtension(const fs::path& path) {
  return asciiLowerCase(utf8FromPath(path.extension())) == ".pcd";
}

// The plug-in reads a file through signed 32-bit offsets.
constexpr std::uintmax_t firstUnreadableSize = std::uintmax_t{1} << 31;

}  // namespace

std::string inputPathProblem(const std::filesystem::path& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || status.type() == fs::file_type::not_found) return "";
  if (status.type() != fs::file_type::regular) return "is not a regular file";
  std::uintmax_t size = fs::file_size(path, error);
  if (!error && size >= firstUnreadableSize)
    return "is too large to read (" + std::to_string(size) + " bytes; the plug-in reads files of less than 2 GiB)";
  return "";
}

namespace {

// Adds the .pcd files of `folder` in natural order; returns how many.
std::size_t addFolder(const std::string& folder, InputFiles& inputs) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator entry(pathFromUtf8(folder), error), end; !error && entry != end; entry.increment(error)) {
    if (!hasPcdExtension(entry->path())) continue;
    // A .pcd name that is no picture file is named, not passed over in silence.
    std::string problem = inputPathProblem(entry->path());
    if (problem.empty())
      found.push_back(utf8FromPath(entry->path()));
    else
      inputs.problems.push_back({ProblemKind::Unreadable, utf8FromPath(entry->path()), problem});
  }
  if (error) {
    inputs.problems.push_back({ProblemKind::Unreadable, folder, "cannot be read (" + error.message() + ")"});
    return 0;
  }
  if (found.empty()) {
    inputs.problems.push_back({ProblemKind::Unreadable, folder, "no .pcd files in this folder"});
    return 0;
  }
  std::sort(found.begin(), found.end(), naturalLess);
  for (const std::string& file : found) inputs.files.push_back(PictureSource::file(file));
  return found.size();
}

// The pictures of a disc's folders, or of a folder of pictures found inside a
// folder argument, as one disc of the run.
void addFolderAsDisc(const FoundInput& found, DiscSummary::Kind kind, const std::string& pictures, InputFiles& inputs) {
  DiscSummary disc;
  disc.kind = kind;
  disc.image = found.path;
  disc.name = found.discName;
  disc.volumeLabel = found.discName;
  disc.sessions = 0;
  disc.directorySession = 0;
  disc.firstPicture = inputs.files.size();
  disc.pictureCount = addFolder(pictures, inputs);
  inputs.discs.push_back(disc);
}

}  // namespace

InputFiles collectInputFiles(const std::vector<std::string>& arguments) {
  InputFiles inputs;
  for (const FoundInput& found : discoverInputs(arguments)) {
    switch (found.kind) {
      case FoundInput::Kind::Problem:
        inputs.problems.push_back({ProblemKind::Unreadable, found.path, found.problem});
        break;
      case FoundInput::Kind::PictureFolder:
        inputs.anyFolder = true;
        if (found.discName.empty())
          addFolder(found.path, inputs);
        else
          addFolderAsDisc(found, DiscSummary::Kind::PictureFolder, found.path, inputs);
        break;
      case FoundInput::Kind::DiscFolders:
        inputs.anyFolder = true;
        addFolderAsDisc(found, DiscSummary::Kind::Folders, found.imagesFolder, inputs);
        break;
      case FoundInput::Kind::DiscImage: addDiscImage(found.path, inputs); break;
      case FoundInput::Kind::Picture:
        if (std::string problem = inputPathProblem(pathFromUtf8(found.path)); !problem.empty())
          inputs.problems.push_back({ProblemKind::Unreadable, found.path, problem});
        else  // anything else goes to the plug-in, which says what is wrong with it
          inputs.files.push_back(PictureSource::file(found.path));
        break;
    }
  }
  return inputs;
}

}  // namespace host
