// kelp extract: copies the PCD files of disc images out, byte for byte:
// PHOTO_CD/IMAGES/IMGnnnn.PCD and PHOTO_CD/OVERVIEW.PCD into the output
// folder (a folder per image when several are given), dated by their
// directory records. The names come from the disc, so each is checked to be
// a plain file name (no "..", no separator, no drive or device) before it is
// joined to the folder; a file that is there already is never replaced.
#include "host/commands/commands.h"

#include "host/display/console.h"
#include "host/display/run_summary.h"
#include "host/file_system.h"
#include "host/inputs/disc_discovery.h"
#include "host/inputs/disc_inputs.h"
#include "host/pipeline/interrupt.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

// Writes to a temporary name beside the target, then renames it, so that a
// failed copy leaves no half file under the picture's name.
bool writeNewFile(const fs::path& target, const std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string finalName = utf8FromPath(target);
  const std::string partName = finalName + ".kelp-part";
  std::FILE* file = openFile(partName, "wb");
  if (file == nullptr) {
    error = "cannot be created";
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    removeFile(partName);
    error = "cannot be written";
    return false;
  }
  if (!renameFile(partName, finalName, error)) {
    removeFile(partName);
    return false;
  }
  return true;
}

enum class Copied { done, same, failed };

Copied extractOne(const disc::DiscImage& image, const std::string& imageName, const disc::DiscFile& file,
                  const fs::path& folder, bool quiet) {
  const std::string shown = imageName + ": " + file.path;
  if (!disc::isSafeFileName(file.name)) {
    printError(shown + ": its name cannot be a file name; not extracted");
    return Copied::failed;
  }
  std::vector<std::uint8_t> bytes;
  disc::SectorReport report;
  std::string error;
  if (!image.readFile(file, bytes, report, error)) {
    printError(shown + ": " + error);
    return Copied::failed;
  }
  std::string notice = badSectorNotice(report);
  if (!notice.empty()) printError(shown + ": " + notice);
  const fs::path target = folder / pathFromUtf8(file.name);
  const std::string targetName = utf8FromPath(target);
  std::error_code existsError;
  if (fs::exists(target, existsError)) {
    std::vector<std::uint8_t> there;
    std::string readError;
    if (readWholeFile(targetName, there, readError) && there == bytes) return notice.empty() ? Copied::same : Copied::failed;
    printError(shown + ": not extracted, " + targetName + " already exists");
    return Copied::failed;
  }
  if (!writeNewFile(target, bytes, error)) {
    printError(targetName + ": " + error);
    return Copied::failed;
  }
  if (file.date) setFileModificationTime(targetName, *file.date);
  if (!quiet) writeText(stdout, shown + " -> " + targetName + " (" + std::to_string(bytes.size()) + " bytes)\n");
  return notice.empty() ? Copied::done : Copied::failed;
}

// What the arguments hold that is no disc image: named when it was given, and
// passed over when it was found inside a folder (the pictures of a shoebox).
void reportNoImage(const FoundInput& input, const Options& options, RunTally& tally) {
  if (input.kind == FoundInput::Kind::Problem) {
    printError(input.path + ": " + input.problem);
  } else if (std::find(options.inputs.begin(), options.inputs.end(), input.path) != options.inputs.end()) {
    printError(input.path + ": is not a disc image (.iso, .bin, .img or .cue)");
  } else {
    return;
  }
  ++tally.failed;
}

}  // namespace

int runExtract(const Options& options) {
  const fs::path output = pathFromUtf8(options.output.value_or("."));
  // Each damage found on a disc is a file passed over, counted as failed.
  RunTally tally;
  // The disc images given or found inside folders given; a BIN whose cue
  // sheet is among them is read through the cue.
  const std::vector<FoundInput> found = discoverInputs(options.inputs);
  std::vector<std::string> discNames;
  for (const FoundInput& input : found)
    if (input.kind == FoundInput::Kind::DiscImage) discNames.push_back(input.discName);
  const std::vector<std::string> folders = distinctFolderNames(discNames);
  std::size_t discNumber = 0;
  for (const FoundInput& input : found) {
    if (input.kind != FoundInput::Kind::DiscImage) {
      reportNoImage(input, options, tally);
      continue;
    }
    const std::string& argument = input.path;
    const std::string& folderName = folders[discNumber++];
    std::string error;
    std::shared_ptr<const disc::DiscImage> image = openDiscImage(argument, error);
    if (!image) {
      printError(argument + ": " + error);
      ++tally.failed;
      continue;
    }
    for (const std::string& damage : image->damage()) printError(argument + ": " + damage);
    tally.failed += image->damage().size();
    fs::path folder = folders.size() > 1 ? output / pathFromUtf8(folderName) : output;
    std::error_code made;
    fs::create_directories(folder, made);
    if (!fs::is_directory(folder, made)) {
      printError(utf8FromPath(folder) + ": cannot make this folder");
      return exitFailure;
    }
    std::vector<disc::DiscFile> files = image->pictures();
    if (image->overview()) files.push_back(*image->overview());
    for (const disc::DiscFile& file : files) {
      if (interruptRequested()) return exitCancelled;
      switch (extractOne(*image, argument, file, folder, options.quiet)) {
        case Copied::done: ++tally.done; break;
        case Copied::same: ++tally.skipped; break;
        case Copied::failed: ++tally.failed; break;
      }
    }
  }
  if (!options.quiet) writeText(stdout, summaryLine(tally, "extracted") + "\n");
  return tally.failed.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
