#include "host/inputs/input_files.h"

#include "host/ascii_text.h"
#include "host/file_system.h"
#include "host/inputs/disc_inputs.h"
#include "host/inputs/file_names.h"
#include "host/inputs/program_arguments.h"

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

// Why a path must not reach the plug-in, or "" when it may (a missing file is
// the plug-in's to report). Its fopen would wait for a writer at a FIFO, and a
// device or socket is no picture file.
std::string pathProblem(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || status.type() == fs::file_type::not_found) return "";
  if (status.type() != fs::file_type::regular) return "is not a regular file";
  std::uintmax_t size = fs::file_size(path, error);
  if (!error && size >= firstUnreadableSize)
    return "is too large to read (" + std::to_string(size) + " bytes; the plug-in reads files of less than 2 GiB)";
  return "";
}

void addFolder(const std::string& folder, InputFiles& inputs) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator entry(pathFromUtf8(folder), error), end; !error && entry != end; entry.increment(error)) {
    if (!hasPcdExtension(entry->path())) continue;
    // A .pcd name that is no picture file is named, not passed over in silence.
    std::string problem = pathProblem(entry->path());
    if (problem.empty())
      found.push_back(utf8FromPath(entry->path()));
    else
      inputs.problems.push_back(utf8FromPath(entry->path()) + ": " + problem);
  }
  if (error) {
    inputs.problems.push_back(folder + ": cannot be read (" + error.message() + ")");
    return;
  }
  if (found.empty()) {
    inputs.problems.push_back(folder + ": no .pcd files in this folder");
    return;
  }
  std::sort(found.begin(), found.end(), naturalLess);
  for (const std::string& file : found) inputs.files.push_back(PictureSource::file(file));
}

}  // namespace

InputFiles collectInputFiles(const std::vector<std::string>& arguments) {
  InputFiles inputs;
  for (const std::string& argument : arguments) {
    std::error_code error;
    fs::path path = pathFromUtf8(argument);
    // A folder stands for its pictures; one named like a picture (x.pcd) was
    // meant as a picture file.
    if (isUnmatchedWildcard(argument)) {
      inputs.problems.push_back(argument + ": no file matches");
    } else if (fs::is_directory(path, error) && !hasPcdExtension(path)) {
      inputs.anyFolder = true;
      std::optional<fs::path> images = photoCdImagesBelow(path);
      addFolder(images ? utf8FromPath(*images) : argument, inputs);
    } else if (isDiscImageName(argument) && (fs::is_regular_file(path, error) || !fs::exists(path, error))) {
      addDiscImage(argument, inputs);
    } else if (std::string problem = pathProblem(path); !problem.empty()) {
      inputs.problems.push_back(argument + ": " + problem);
    } else {
      // Anything else goes to the plug-in, which says what is wrong with it.
      inputs.files.push_back(PictureSource::file(argument));
    }
  }
  giveEachDiscItsFolder(inputs);
  return inputs;
}

}  // namespace host
