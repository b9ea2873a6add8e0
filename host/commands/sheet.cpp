// kelp sheet: the thumbnails of all pictures in a grid with their names and
// dates.
#include "host/commands/commands.h"

#include "host/commands/picture_report.h"
#include "host/display/console.h"
#include "host/display/progress_display.h"
#include "host/display/run_summary.h"
#include "host/file_system.h"
#include "host/inputs/file_names.h"
#include "host/inputs/input_files.h"
#include "host/inputs/picture_facts.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/pipeline/interrupt.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/parallel_runner.h"
#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"
#include "host/plugin/result_messages.h"
#include "host/sheet/contact_sheet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

namespace host {

namespace {

// The level nearest the tile among those the picture holds, as --thumb
// chooses it; an overview file's one picture whatever is asked.
bool thumbnailRequest(const PluginLibrary& plugin, const PluginInput& input, const Recognition& recognition,
                      const Options& options, LoadRequest& request, std::string& problem) {
  if (recognition.kind == PictureKind::Stranger || recognition.kind == PictureKind::Unreadable) {
    problem = recognition.problem;
    return false;
  }
  if (recognition.kind == PictureKind::Overview) return true;
  FileInfoOutcome info = readFileInfo(plugin, input);
  if (info.result != KELP_RCOK) {
    problem = resultMessage(info.result);
    return false;
  }
  ResolutionWish wish;
  wish.resolution = Resolution::Thumbnail;
  wish.width = options.tileWidth;
  wish.height = options.tileHeight;
  request = chooseLevel(info.info, wish).request;
  return true;
}

// A thumbnail and the picture's date, or the reason there is none (printed
// at once).
bool loadThumbnail(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const Options& options,
                   const PictureSource& source, ProgressDisplay& display, std::size_t number, Picture& thumbnail,
                   PictureDate& date) {
  const std::string& path = source.name;
  FileProgress progress(display, number, fileName(path));
  PluginInput input;
  std::string problem;
  LoadRequest request;
  if (!input.open(source, problem)) {
    progress.printLine(stderr, "kelp: " + path + ": " + problem);
    return false;
  }
  if (!input.notice().empty()) progress.printLine(stderr, "kelp: " + path + ": " + input.notice());
  date = readPictureFacts(source, input).date;
  if (!thumbnailRequest(plugin, input, recogniser.recognise(input), options, request, problem)) {
    progress.printLine(stderr, "kelp: " + path + ": " + problem);
    return false;
  }
  LoadOutcome outcome = loadPicture(plugin, input, request, &progress);
  if (outcome.result != KELP_RCOK && outcome.stoppedIn) {
    problem = "cancelled";
  } else if (!outcome.contractBreach.empty()) {
    problem = "the plug-in broke the host contract: " + outcome.contractBreach;
  } else if (outcome.result != KELP_RCOK) {
    problem = resultMessage(outcome.result);
  }
  if (!problem.empty()) {
    progress.printLine(stderr, "kelp: " + path + ": " + problem);
    return false;
  }
  thumbnail = std::move(outcome.picture);
  return true;
}

// The picture's date to the minute, after its disc's label when the sheet
// holds pictures of several discs.
std::string captionOf(const PictureSource& source, const PictureDate& date, bool severalDiscs) {
  std::string caption = date.seconds ? utcDateText(*date.seconds).substr(0, 16) : "";
  if (!severalDiscs || !source.onDisc || source.onDisc->volumeLabel.empty()) return caption;
  return source.onDisc->volumeLabel + (caption.empty() ? "" : " " + caption);
}

}  // namespace

int runSheet(const PluginLibrary& plugin, const Options& options) {
  InputFiles inputs = collectInputFiles(options.inputs);
  PlanProblem planProblem;
  std::optional<SingleOutput> output = planSingleOutput(*options.output, std::nullopt, FormatRule::ExtensionOrPng,
                                                        InputIdentities::of(options, inputs), "read", planProblem);
  if (!output) {
    printError(planProblem.message + (planProblem.usage ? " (see kelp --help)" : ""));
    return planProblem.usage ? exitUsage : exitFailure;
  }
  if (keptWithoutOverwrite(output->path, options.overwrite)) {
    if (!options.quiet) writeText(stdout, output->path + ": skipped, it exists (--overwrite replaces it)\n");
    return exitSuccess;
  }
  for (const std::string& problem : inputs.problems) printError(problem);
  std::string error;
  std::optional<PictureRecogniser> recogniser = PictureRecogniser::forPlugin(plugin, error, options.force);
  if (!recogniser) {
    printError(error);
    return exitFailure;
  }
  std::vector<SheetEntry> entries(inputs.files.size());
  RunTally tally;
  tally.failed = inputs.problems.size();
  bool sheetWritten = false;  // set with the sheet's being finished
  CancelReport cancelReport([&] {
    printError(std::string("cancelled by ") + interruptCause() +
               (sheetWritten ? " after the contact sheet was written" : ": no contact sheet written"));
  });
  {
    ProgressDisplay display(ProgressDisplay::chooseMode(options.quiet), inputs.files.size());
    forEachFile(inputs.files.size(), options.jobs, [&](std::size_t i) {
      entries[i].name = fileName(inputs.files[i].name);
      bool loaded = false;
      PictureDate date;
      try {
        loaded = loadThumbnail(plugin, *recogniser, options, inputs.files[i], display, i + 1, entries[i].thumbnail,
                               date);
        entries[i].caption = captionOf(inputs.files[i], date, inputs.discs.size() > 1);
      } catch (const std::exception& exception) {
        display.printFor(i + 1, stderr, "kelp: " + inputs.files[i].name + ": " + exception.what());
      }
      ++(loaded ? tally.done : tally.failed);
    });
  }
  if (interruptRequested()) {
    endInOrder();
    printError(std::string("cancelled by ") + interruptCause() + ": no contact sheet written");
    return exitCancelled;
  }
  // Only the pictures that loaded take a cell: each failure has been named
  // already, and a cell for each of thousands of unreadable files would make a
  // sheet of empty boxes as large as memory.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const SheetEntry& entry) { return !entry.thumbnail.pixels; }),
                entries.end());
  if (entries.empty()) {
    printError("no pictures for the contact sheet");
    return exitFailure;
  }
  SheetLayout layout(entries.size(), static_cast<std::size_t>(options.columns), options.tileWidth, options.tileHeight);
  Picture sheet = composeContactSheet(entries, layout);
  if (!sheet.pixels) {
    printError(*options.output + ": the contact sheet (" + std::to_string(layout.width()) + "x" +
               std::to_string(layout.height()) + ") does not fit in memory");
    return exitFailure;
  }
  int width = sheet.width;
  int height = sheet.height;
  PictureTags tags;
  tags.software = softwareName();
  WritePolicy policy = writePolicyFor(options, [&] { sheetWritten = true; });
  WriteOutcome written = writeImage(output->path, output->format, sheet, tags, options.encoding, policy);
  if (written.status == WriteStatus::Skipped) {
    if (!options.quiet) writeText(stdout, *options.output + ": skipped, it exists (--overwrite replaces it)\n");
    return exitSuccess;
  }
  if (written.status == WriteStatus::Cancelled) {
    endInOrder();
    printError(std::string("cancelled by ") + interruptCause() + ": no contact sheet written");
    return exitCancelled;
  }
  if (written.status != WriteStatus::Written) {
    printError(*options.output + ": cannot be written (" + written.reason + ")");
    return exitFailure;
  }
  endInOrder();
  // With -o - standard output holds the sheet itself.
  std::FILE* report = *options.output == "-" ? stderr : stdout;
  if (!options.quiet)
    writeText(report, *options.output + ": contact sheet of " + std::to_string(entries.size()) + " pictures (" +
                          std::to_string(width) + "x" + std::to_string(height) + ")\n" +
                          summaryLine(tally, "on the contact sheet") + "\n");
  return tally.failed.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
