/*
 * Turns the arguments into one list of picture sources in the order given, and collects a message
 * for each folder that yields none. A folder is expanded into its own .pcd files, without going
 * into subfolders, while other arguments pass through with no check that they exist.
 */
#include "host/input_files.h"

#include "host/file_system.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

bool hasPcdExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".pcd";
}

void addFolder(const std::string& folder, InputFiles& inputs) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    // Kept apart from `error`, so an entry whose type cannot be told is skipped without ending the
    // walk.
    std::error_code typeError;
    if (entry->is_regular_file(typeError) && hasPcdExtension(entry->path())) found.push_back(entry->path().string());
  }
  // A listing that breaks off midway adds nothing, not even the names already found.
  if (error) {
    inputs.problems.push_back(folder + ": cannot be read (" + error.message() + ")");
    return;
  }
  if (found.empty()) {
    inputs.problems.push_back(folder + ": no .pcd files in this folder");
    return;
  }
  std::sort(found.begin(), found.end());
  for (const std::string& file : found) inputs.files.push_back(PictureSource::file(file));
}

}  // namespace

InputFiles collectInputFiles(const std::vector<std::string>& arguments) {
  InputFiles inputs;
  for (const std::string& argument : arguments) {
    std::error_code error;
    // With an error code this gives false for a missing path instead of throwing.
    if (fs::is_directory(argument, error)) {
      inputs.anyFolder = true;
      addFolder(argument, inputs);
    } else {
      // Anything else goes to the plug-in, which says what is wrong with it.
      inputs.files.push_back(PictureSource::file(argument));
    }
  }
  return inputs;
}

std::string fileName(const std::string& path) { return utf8FromPath(pathFromUtf8(path).filename()); }

std::string fileStem(const std::string& path) { return utf8FromPath(pathFromUtf8(path).stem()); }

}  // namespace host
