// kelp thumbnail FILE OUT.png --size N: a desktop thumbnailer, called by file
// managers as the freedesktop convention says ("kelp thumbnail %i %o --size
// %s"): a PNG whose longest side is at most N, from the smallest level that
// is at least that large.
#include "host/commands/commands.h"

#include "host/file_system.h"
#include "host/inputs/file_names.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/pipeline/interrupt.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"
#include "host/sheet/contact_sheet.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

namespace {

// The smallest stored level whose longest side reaches `size`, else the
// largest stored level.
LoadRequest thumbnailRequest(const FileInfo& info, int size) {
  int chosen = info.largestStoredLevel();
  for (int level = 1; level < chosen; ++level) {
    const ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
    if (entry.available && std::max(entry.width, entry.height) >= size) {
      chosen = level;
      break;
    }
  }
  return sizeRequestFor(info, chosen);
}

}  // namespace

int runThumbnail(const PluginLibrary& plugin, const Options& options) {
  const std::string& file = options.inputs[0];
  InputIdentities identities;
  identities.add(file);
  PlanProblem planProblem;
  // The file manager names a file for this thumbnail, its extension the
  // format (PNG for a name without one).
  std::optional<SingleOutput> output =
      planSingleOutput(options.inputs[1], std::nullopt, FormatRule::ExtensionOrPng, identities, "read", planProblem);
  if (!output) {
    printError(planProblem.message + (planProblem.usage ? " (see kelp --help)" : ""));
    return planProblem.usage ? exitUsage : exitFailure;
  }
  std::string error;
  std::optional<PictureRecogniser> recogniser = PictureRecogniser::forPlugin(plugin, error, options.force);
  if (!recogniser) {
    printError(error);
    return exitFailure;
  }
  PluginInput input;
  if (!input.open(PictureSource::file(file), error)) {
    printError(file + ": " + error);
    return exitFailure;
  }
  Recognition recognition = recogniser->recognise(input);
  if (recognition.kind == PictureKind::Stranger || recognition.kind == PictureKind::Unreadable) {
    printError(file + ": " + recognition.problem);
    return exitFailure;
  }
  LoadRequest request;
  if (recognition.kind == PictureKind::Picture) {
    FileInfoOutcome info = readFileInfo(plugin, input);
    if (info.result != KELP_RCOK) {
      printError(file + ": " + resultMessage(info.result));
      return exitFailure;
    }
    request = thumbnailRequest(info.info, options.thumbnailSize);
  }
  LoadOutcome outcome = loadPicture(plugin, input, request, nullptr);
  if (!outcome.contractBreach.empty()) {
    printError(file + ": the plug-in broke the host contract: " + outcome.contractBreach);
    return exitFailure;
  }
  if (outcome.result != KELP_RCOK) {
    printError(file + ": " + resultMessage(outcome.result));
    return exitFailure;
  }
  Picture thumbnail = shrinkToFit(outcome.picture, options.thumbnailSize, options.thumbnailSize);
  if (!thumbnail.pixels) {
    printError(file + ": out of memory for the thumbnail");
    return exitFailure;
  }
  PictureTags tags;
  tags.software = softwareName();
  tags.source = fileName(file);
  WritePolicy policy = writePolicyFor(options, {});
  // The thumbnail is written even where a file stands: the file manager
  // names one for it to replace.
  policy.overwrite = true;
  WriteOutcome written = writeImage(output->path, output->format, thumbnail, tags, options.encoding, policy);
  endInOrder();
  if (written.status == WriteStatus::Cancelled) {
    printError(std::string("cancelled by ") + interruptCause() + ": no thumbnail written");
    return exitCancelled;
  }
  if (written.status != WriteStatus::Written) {
    printError(output->path + ": cannot be written (" + written.reason + ")");
    return exitFailure;
  }
  return exitSuccess;
}

}  // namespace host
