// kelp sheet: the thumbnails of all pictures in a grid with their names and
// dates.
#include "host/commands/commands.h"

#include "host/commands/picture_report.h"
#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/problem_printer.h"
#include "host/display/progress_display.h"
#include "host/display/run_summary.h"
#include "host/inputs/file_names.h"
#include "host/inputs/input_files.h"
#include "host/inputs/picture_facts.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/inputs/held_levels.h"
#include "host/pipeline/decode_job.h"
#include "host/pipeline/level_fallback.h"
#include "host/pipeline/memory_budget.h"
#include "host/pipeline/parallel_runner.h"
#include "host/plugin/result_messages.h"
#include "host/sheet/contact_sheet.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

namespace host {

namespace {

// A thumbnail at the level nearest the tile among those the picture holds,
// as --thumb chooses it (an overview file's one picture whatever is asked),
// and the picture's date, or the reason there is none (printed at once).
bool loadThumbnail(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const Options& options,
                   const PictureSource& source, const JobMemory& memory, ProgressDisplay& display, std::size_t number,
                   Picture& thumbnail, PictureDate& date) {
  FileProgress progress(display, number, fileName(source.name));
  DecodeJob job(plugin, recogniser, source, memory);
  const bool recognised = job.recognise();
  printNotice(progress, source.name, job.notice());
  const ResolutionWish wish{Resolution::Thumbnail, 0, options.tileWidth, options.tileHeight};
  // The thumbnail is kept for the sheet, not written: it holds only its bitmap.
  if (!recognised || !job.chooseLevel(wish, false) || !job.loadChosen(ImageFormat::Bmp, &progress)) {
    if (job.problem().kind != ProblemKind::Cancelled || !job.problem().text.empty())
      printProblem(progress, job.problem());
    return false;
  }
  if (job.damagedLevel() != 0)
    progress.printLine(stderr, "kelp: " + source.name + ": " + damagedDataName(job.damagedLevel()) +
                                   " damaged, drawn from " + levelName(job.deliveredLevel()));
  date = readPictureFacts(source, job.input()).date;
  thumbnail = job.takePicture();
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
  Problem planProblem;
  const InputIdentities identities = inputIdentitiesOf(options, inputs);
  std::optional<SingleOutput> output = planSingleOutput(*options.output, std::nullopt, FormatRule::ExtensionOrPng,
                                                        identities, "read", planProblem);
  if (!output) {
    printProblem(planProblem);
    return exitStatusFor(planProblem);
  }
  if (keptWithoutOverwrite(output->path, options.overwrite)) {
    if (!options.quiet) writeLine(stdout, output->path + ": skipped, it exists (--overwrite replaces it)");
    return exitSuccess;
  }
  for (const Problem& problem : inputs.problems) printProblem(problem);
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  std::vector<SheetEntry> entries(inputs.files.size());
  RunTally tally;
  tally.failed = inputs.problems.size();
  bool sheetWritten = false;  // set with the sheet's being finished
  CancelReport cancelReport([&] {
    printError(cancelledBy() +
               (sheetWritten ? " after the contact sheet was written" : ": no contact sheet written"));
  });
  const std::size_t workers = std::min<std::size_t>(inputs.files.size(), static_cast<std::size_t>(std::max(options.jobs, 1)));
  std::unique_ptr<MemoryBudget> budget = MemoryBudget::forThisProcess(workers);
  const JobMemory memory{budget.get(), workers > 1};
  {
    ProgressDisplay display(ProgressDisplay::chooseMode(options.quiet), inputs.files.size());
    forEachFile(inputs.files.size(), options.jobs, [&](std::size_t i) {
      entries[i].name = fileName(inputs.files[i].name);
      bool loaded = false;
      PictureDate date;
      try {
        loaded = loadThumbnail(plugin, *recogniser, options, inputs.files[i], memory, display, i + 1,
                               entries[i].thumbnail, date);
        entries[i].caption = captionOf(inputs.files[i], date, inputs.discs.size() > 1);
      } catch (const std::exception& exception) {
        display.printFor(i + 1, stderr, "kelp: " + inputs.files[i].name + ": " + exception.what());
      }
      ++(loaded ? tally.done : tally.failed);
    });
  }
  if (interruptRequested()) {
    endInOrder();
    printError(cancelledBy() + ": no contact sheet written");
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
  WritePolicy policy = writePolicyFor(options, identities, [&] { sheetWritten = true; });
  WriteOutcome written = writeImage(output->path, output->format, sheet, tags, options.encoding, policy);
  if (written.status == WriteStatus::Skipped) {
    if (!options.quiet) writeLine(stdout, *options.output + ": skipped, it exists (--overwrite replaces it)");
    return exitSuccess;
  }
  if (written.status == WriteStatus::Cancelled) {
    endInOrder();
    printError(cancelledBy() + ": no contact sheet written");
    return exitCancelled;
  }
  if (written.status != WriteStatus::Written) {
    printProblem(writeProblem(*options.output, written));
    return exitFailure;
  }
  endInOrder();
  // With -o - standard output holds the sheet itself.
  if (!options.quiet)
    writeText(*options.output == "-" ? stderr : stdout, *options.output + ": contact sheet of " + std::to_string(entries.size()) + " pictures (" +
                          std::to_string(width) + "x" + std::to_string(height) + ")\n" +
                          summaryLine(tally, "on the contact sheet") + "\n");
  return tally.failed.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
