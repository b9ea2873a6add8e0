// kelp convert: decode each picture through LoadImageData or
// LoadImageThumbnail and write it as PNG, JPEG, TIFF or BMP.
#include "host/commands/commands.h"

#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/problem_printer.h"
#include "host/display/progress_display.h"
#include "host/display/run_summary.h"
#include "host/inputs/file_names.h"
#include "host/inputs/held_levels.h"
#include "host/inputs/input_files.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/output/parallel_strips.h"
#include "host/pipeline/bitmap_memory.h"
#include "host/pipeline/decode_job.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/level_fallback.h"
#include "host/pipeline/memory_budget.h"
#include "host/pipeline/parallel_runner.h"
#include "host/pipeline/picture_loader.h"
#include "host/pipeline/picture_tags.h"
#include "host/plugin/file_info.h"
#include "host/plugin/result_messages.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

// What every picture of one run shares.
struct ConvertRun {
  const PluginLibrary& plugin;
  const Options& options;
  const PictureRecogniser& recogniser;
  const InputIdentities& inputs;
  ImageFormat format;
  ProgressDisplay& display;
  MemoryBudget& budget;
  // Pictures whose image is finished, for the cancel report.
  std::atomic<std::size_t>& converted;
  std::atomic<std::size_t> smallerThanAsked{0};
};

// SavedSmaller: written at a lower level than chosen, its chosen level damaged.
enum class FileResult { Done, Skipped, SavedSmaller, Failed, Cancelled };

// Why `source` is no picture, or "" when it is one.
std::string recognitionProblem(const PluginLibrary& plugin, const PictureRecogniser& recogniser,
                               const PictureSource& source) {
  DecodeJob job(plugin, recogniser, source);
  return job.recognise() ? "" : job.problem().text;
}

void reportSkipped(const Options& options, FileProgress& progress, const std::string& path, const std::string& output) {
  if (!options.quiet)
    progress.printLine(stdout, path + ": skipped, " + output + " exists (--overwrite replaces it)");
}

FileResult convertOne(ConvertRun& run, const PictureSource& source, const std::string& output, std::size_t number) {
  const PluginLibrary& plugin = run.plugin;
  const Options& options = run.options;
  const std::string& path = source.name;
  // The picture is in work from here on, for the display's count.
  FileProgress progress(run.display, number, fileName(path));
  DecodeJob job(plugin, run.recogniser, source, JobMemory{&run.budget, options.jobs > 1});
  const bool recognised = job.recognise();
  printNotice(progress, path, job.notice());
  if (!recognised) {
    if (job.problem().kind == ProblemKind::Cancelled) return FileResult::Cancelled;
    printProblem(progress, job.problem());
    return FileResult::Failed;
  }
  // Only a picture is skipped for its existing output: anything else is told
  // what it is.
  if (keptWithoutOverwrite(output, options.overwrite)) {
    reportSkipped(options, progress, path, output);
    return FileResult::Skipped;
  }
  if (!job.chooseLevel(options.resolution, options.depth == 32)) {
    printProblem(progress, job.problem());
    return FileResult::Failed;
  }
  if (job.choice().smallerThanAsked) ++run.smallerThanAsked;
  const std::optional<FileInfo>& levels = job.info();
  const int level = job.choice().level;
  FileResult result = FileResult::Failed;
  // Runs while the load's memory is held, until the picture is written.
  auto write = [&](bool lastTry) {
    std::string note = job.note();
    const bool savedSmaller = job.damagedLevel() != 0;
    Picture picture = job.takePicture();
    std::string size = std::to_string(picture.width) + "x" + std::to_string(picture.height);
    // A file that holds less than its header records is saved at what it
    // holds, and named as cut short.
    HeldLevels held;
    if (levels) held = heldLevels(*levels, job.recognition().fileSize, job.recognition().attributes);
    const bool cutShort = levels && !savedSmaller && level == levels->largestStoredLevel() && held.recorded > level;
    std::string damage;
    if (savedSmaller) {
      damage = damagedDataName(job.damagedLevel()) + " damaged, saved at " + size;
      note.clear();  // not the interpolated level any more
    } else if (cutShort) {
      damage = held.note() + ", saved at " + size;
    }
    PictureTags tags = tagsForPicture(source, readPictureFacts(source, job.input()));
    // Counted together with the file's being finished, so that an end forced
    // by Ctrl-C reports what it leaves.
    WritePolicy policy = writePolicyFor(options, run.inputs, [&] { ++run.converted; });
    // The writer's reports of rows written feed the display's writing phase.
    policy.progress = [&progress, stop = policy.progress](std::int32_t done, std::int32_t total) {
      progress.onRowsWritten(done, total);
      return stop(done, total);
    };
    progress.beginWriting();
    WriteOutcome written = writeImage(output, run.format, picture, tags, options.encoding, policy);
    progress.endWriting();
    if (!lastTry && written.status == WriteStatus::Failed && written.outOfMemory) return WorkEnd::OutOfMemory;
    switch (written.status) {
      case WriteStatus::Written: break;
      case WriteStatus::Skipped:
        reportSkipped(options, progress, path, output);
        result = FileResult::Skipped;
        return WorkEnd::Finished;
      case WriteStatus::Cancelled:
        progress.printLine(stderr, "kelp: " + path + ": cancelled while it was being written, nothing written");
        result = FileResult::Cancelled;
        return WorkEnd::Finished;
      case WriteStatus::Refused:
        progress.printLine(stderr, "kelp: " + path + ": not converted, " + output + " " + written.reason);
        return WorkEnd::Finished;
      case WriteStatus::Failed:
        printProblem(progress, writeProblem(output, written));
        return WorkEnd::Finished;
    }
    if (!damage.empty()) progress.printLine(stderr, "kelp: " + path + ": " + damage);
    // Standard output holds the picture, so the report goes to stderr.
    bool toStandardOutput = output == standardOutput;
    if (!options.quiet)
      progress.printLine(toStandardOutput ? stderr : stdout,
                        path + " -> " + (toStandardOutput ? "standard output" : output) + " (" + size + note + ")");
    // A picture read through bad sectors is written, and the run says so in its status.
    result = !damage.empty()        ? FileResult::SavedSmaller
             : job.notice().empty() ? FileResult::Done
                                    : FileResult::Failed;
    return WorkEnd::Finished;
  };
  if (job.loadChosen(run.format, &progress, write)) return result;
  const Problem& problem = job.problem();
  if (problem.kind == ProblemKind::Cancelled) {
    if (!problem.text.empty()) progress.printLine(stderr, "kelp: " + path + ": " + problem.text + ", nothing written");
    return FileResult::Cancelled;
  }
  printProblem(progress, problem);
  return FileResult::Failed;
}

// Said once per run: which pictures hold no level as large as asked.
std::string smallerNote(const Options& options, std::size_t smaller, std::size_t count) {
  const ResolutionWish& asked = options.resolution;
  std::string wish = asked.resolution == Resolution::Level
                         ? "level " + std::to_string(asked.level)
                         : std::to_string(asked.width) + "x" + std::to_string(asked.height);
  return "kelp: " + std::to_string(smaller) + " of " + std::to_string(count) + " picture" + (count == 1 ? "" : "s") +
         " came out smaller than " + wish + ": " + (smaller == 1 ? "it holds" : "they hold") +
         " no level that large";
}

}  // namespace

int runConvert(const PluginLibrary& plugin, const Options& options) {
  InputFiles inputs = collectInputFiles(options.inputs);
  for (const Problem& problem : inputs.problems) printProblem(problem);
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  Problem planProblem;
  std::optional<PictureOutputs> plan =
      planPictureOutputs(options, inputs, [&](std::size_t i) { return recognitionProblem(plugin, *recogniser, inputs.files[i]); },
                         planProblem);
  if (!plan) {
    printProblem(planProblem);
    return exitStatusFor(planProblem);
  }
  ProgressDisplay display(ProgressDisplay::chooseMode(options.quiet), inputs.files.size());
  RunTally tally;
  tally.failed = inputs.problems.size();
  std::atomic<std::size_t> converted{0};
  std::atomic<std::size_t> savedSmaller{0};  // written, but below the level chosen
  // Every picture without its image is not converted: cancelled, never
  // started, or failed while Ctrl-C was answered.
  auto printCancelled = [&] {
    std::size_t notConverted = inputs.files.size() - converted.load();
    display.printLine(stderr, "kelp: " + cancelledBy() + ": " + std::to_string(notConverted) + " of " +
                                  std::to_string(inputs.files.size()) + " pictures not converted");
  };
  CancelReport cancelReport(printCancelled);
  const std::size_t workers = std::min<std::size_t>(inputs.files.size(), static_cast<std::size_t>(std::max(options.jobs, 1)));
  std::unique_ptr<MemoryBudget> budget = MemoryBudget::forThisProcess(workers);
  ConvertRun run{plugin, options, *recogniser, plan->inputs, plan->format, display, *budget, converted};
  forEachFile(inputs.files.size(), options.jobs, [&](std::size_t i) {
    if (plan->paths[i].empty()) {
      display.printFor(i + 1, stderr, "kelp: " + plan->problems[i]);
      display.fileDone(i + 1);
      ++tally.failed;
      return;
    }
    FileResult result = FileResult::Failed;
    try {
      result = convertOne(run, inputs.files[i], plan->paths[i], i + 1);
    } catch (const std::exception& exception) {
      display.printFor(i + 1, stderr, "kelp: " + inputs.files[i].name + ": " + exception.what());
    }
    switch (result) {
      case FileResult::Done: ++tally.done; break;
      case FileResult::Skipped:
        ++tally.skipped;
        ++converted;  // its image is there
        break;
      case FileResult::SavedSmaller:
        ++tally.done;
        ++savedSmaller;
        break;
      case FileResult::Failed: ++tally.failed; break;
      case FileResult::Cancelled: break;
    }
  });
  endInOrder();
  if (interruptRequested()) {
    printCancelled();
    return exitCancelled;
  }
  if (run.smallerThanAsked.load() > 0)
    display.printLine(stderr, smallerNote(options, run.smallerThanAsked.load(), inputs.files.size()));
  if (savedSmaller.load() > 0)
    display.printLine(stderr, "kelp: " + std::to_string(savedSmaller.load()) + " of " +
                                  std::to_string(inputs.files.size()) +
                                  " pictures saved at a lower level than chosen, their larger levels damaged");
  // With -o - standard output holds the picture.
  if (!options.quiet)
    display.printLine(options.output && *options.output == standardOutput ? stderr : stdout,
                      summaryLine(tally, "converted"));
  return tally.failed.load() > 0 || savedSmaller.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
