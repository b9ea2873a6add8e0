// kelp thumbnail FILE OUT.png --size N: a desktop thumbnailer, called by file
// managers as the freedesktop convention says ("kelp thumbnail %i %o --size
// %s"): an image whose longest side is at most N (PNG unless OUT's extension
// names another format), from the smallest level that is at least that large.
#include "host/commands/commands.h"

#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/problem_printer.h"
#include "host/inputs/file_names.h"
#include "host/inputs/held_levels.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/pipeline/decode_job.h"
#include "host/pipeline/level_fallback.h"
#include "host/pipeline/memory_budget.h"
#include "host/sheet/contact_sheet.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

int runThumbnail(const PluginLibrary& plugin, const Options& options) {
  const std::string& file = options.inputs[0];
  InputIdentities identities;
  identities.add(file);
  Problem planProblem;
  // The file manager names a file for this thumbnail, its extension the
  // format (PNG for a name without one).
  std::optional<SingleOutput> output =
      planSingleOutput(options.inputs[1], std::nullopt, FormatRule::ExtensionOrPng, identities, "read", planProblem);
  if (!output) {
    printProblem(planProblem);
    return exitStatusFor(planProblem);
  }
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  const PictureSource source = PictureSource::file(file);
  std::unique_ptr<MemoryBudget> budget = MemoryBudget::forThisProcess(1);
  DecodeJob job(plugin, *recogniser, source, JobMemory{budget.get(), false});
  if (!job.recognise() || !job.chooseLevel({Resolution::LongestSide, 0, options.thumbnailSize, 0}, false) ||
      !job.loadChosen(output->format, nullptr)) {
    if (job.problem().kind == ProblemKind::Cancelled) {
      endInOrder();
      printError(cancelledBy() + ": no thumbnail written");
      return exitCancelled;
    }
    printProblem(job.problem());
    return exitFailure;
  }
  // The levels below damaged data still make a thumbnail: the file manager
  // gets it, and the damage is told.
  if (job.damagedLevel() != 0)
    printError(file + ": " + damagedDataName(job.damagedLevel()) + " damaged, the thumbnail made from " +
               levelName(job.deliveredLevel()));
  Picture loaded = job.takePicture();
  Picture thumbnail = shrinkToFit(loaded, options.thumbnailSize, options.thumbnailSize);
  if (!thumbnail.pixels) {
    printError(file + ": out of memory for the thumbnail");
    return exitFailure;
  }
  PictureTags tags;
  tags.software = softwareName();
  tags.source = fileName(file);
  WritePolicy policy = writePolicyFor(options, identities, {});
  // The thumbnail is written even where a file stands: the file manager
  // names one for it to replace.
  policy.overwrite = true;
  WriteOutcome written = writeImage(output->path, output->format, thumbnail, tags, options.encoding, policy);
  endInOrder();
  if (written.status == WriteStatus::Cancelled) {
    printError(cancelledBy() + ": no thumbnail written");
    return exitCancelled;
  }
  if (written.status != WriteStatus::Written) {
    printProblem(writeProblem(output->path, written));
    return exitFailure;
  }
  return exitSuccess;
}

}  // namespace host
