// kelp extract: copies the PCD files of disc images out, byte for byte:
// PHOTO_CD/IMAGES/IMGnnnn.PCD and PHOTO_CD/OVERVIEW.PCD into the output
// folder (a folder per image when several are given), dated by their
// directory records, through the output plan like every other command: names
// from the disc only when they can be file names, never onto an input, an
// existing file kept unless --overwrite is given (one with the same bytes is
// already done). A file cut by the end of the image is written as far as it
// is there, as NAME-partial.PCD (told apart from a file of the disc that
// holds that name already, so a whole file is never replaced by a partial
// one), counted apart, and the run fails. A file read through damage keeps
// its name, is counted apart too, and never replaces a file already there.
#include "host/commands/commands.h"

#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/problem_printer.h"
#include "host/display/run_summary.h"
#include "host/inputs/disc_inputs.h"
#include "host/inputs/file_names.h"
#include "host/inputs/input_files.h"
#include "host/output/output_plan.h"

#include <cstdio>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;

struct OpenedDisc {
  std::string argument;
  std::shared_ptr<const disc::DiscImage> image;
  std::string folder;
  std::vector<disc::DiscFile> files;
};

// done: a whole file written; partial: a file cut by the image's end
// written as far as it is there.
enum class Copied { done, partial, same, failed };

struct ExtractRun {
  const Options& options;
  const InputIdentities& identities;
  std::size_t extracted = 0;  // files written or found already there
  std::size_t total = 0;
};

// The name of each file of the disc in its folder, given once: the whole
// files take their own names first, in the disc's order; a partial file is
// named NAME-partial, told apart from any name taken. A name from the disc
// that cannot be a file name, or that another of its files holds in another
// letter case, gets none: then `problems` says why.
std::vector<std::string> planDiscNames(const OpenedDisc& disc, std::vector<std::string>& problems) {
  FolderNames names;
  std::vector<std::string> planned(disc.files.size());
  problems.assign(disc.files.size(), "");
  auto inFolder = [&disc](const std::string& name) {
    return utf8FromPath(pathFromUtf8(disc.folder) / pathFromUtf8(name));
  };
  for (std::size_t i = 0; i < disc.files.size(); ++i) {
    const disc::DiscFile& file = disc.files[i];
    if (!isSafeFileName(file.name)) {
      problems[i] = "its name cannot be a file name";
    } else if (file.partial()) {
      continue;
    } else if (names.take(file.name)) {
      planned[i] = inFolder(file.name);
    } else {
      problems[i] = inFolder(file.name) + " is already made from another file of the disc";
    }
  }
  for (std::size_t i = 0; i < disc.files.size(); ++i) {
    const disc::DiscFile& file = disc.files[i];
    if (!file.partial() || !problems[i].empty()) continue;
    const std::string partial = partialFileName(file.name);
    const std::size_t dot = partial.rfind('.');
    planned[i] = inFolder(dot == std::string::npos ? names.tellApart(partial)
                                                   : names.tellApart(partial.substr(0, dot), partial.substr(dot)));
  }
  return planned;
}

Copied extractOne(ExtractRun& run, const OpenedDisc& disc, const disc::DiscFile& file, const std::string& target) {
  const std::string shown = disc.argument + ": " + file.path;
  std::vector<std::uint8_t> bytes;
  disc::SectorReport report;
  std::string error;
  if (!disc.image->readFile(file, bytes, report, error)) {
    printProblem({ProblemKind::Unreadable, shown, error});
    return Copied::failed;
  }
  std::string notice = badSectorNotice(report);
  if (report.missingSectors > 0) notice += "; written as " + fileName(target);
  if (!notice.empty()) printProblem({ProblemKind::Damaged, shown, notice});
  // A copy read through damage is written, and counted apart, but it never
  // replaces a file already there (perhaps the whole copy from a sound disc),
  // whatever --overwrite says.
  const bool damaged = !notice.empty();
  const Copied outcome = damaged ? Copied::partial : Copied::done;
  const bool keepsWhatIsThere = damaged && report.missingSectors == 0;
  if (keptWithoutOverwrite(target, run.options.overwrite && !keepsWhatIsThere, &run.identities)) {
    if (holdsBytes(target, bytes)) {
      ++run.extracted;
      return outcome == Copied::done ? Copied::same : outcome;
    }
    printProblem({ProblemKind::CannotWrite, shown,
                  "not extracted, " + target +
                      (keepsWhatIsThere ? " exists and this copy is damaged (a damaged copy never replaces a file)"
                                        : " exists (--overwrite replaces it)")});
    return Copied::failed;
  }
  WriteOutcome written =
      writeFileBytes(target, bytes, file.date, writePolicyFor(run.options, run.identities, [&] { ++run.extracted; }));
  switch (written.status) {
    case WriteStatus::Written: break;
    case WriteStatus::Skipped:
    case WriteStatus::Refused:
      printProblem({ProblemKind::CannotWrite, shown, "not extracted, " + target + " " + written.reason});
      return Copied::failed;
    case WriteStatus::Cancelled:
    case WriteStatus::Failed:
      printProblem(writeProblem(target, written));
      return Copied::failed;
  }
  if (!run.options.quiet)
    writeLine(stdout, shown + " -> " + target + " (" + std::to_string(bytes.size()) + " bytes)");
  return outcome;
}

// Opens every image named, telling what is wrong with the others.
std::vector<OpenedDisc> openDiscs(const Options& options, InputIdentities& identities, bool& failed) {
  const std::string output = options.output.value_or(".");
  const std::vector<std::string> folders = discFolderNames(options.inputs);
  std::vector<OpenedDisc> discs;
  for (std::size_t a = 0; a < options.inputs.size(); ++a) {
    const std::string& argument = options.inputs[a];
    std::string error;
    if (!isDiscImageName(argument)) {
      error = "is not a disc image (.iso, .bin, .img or .cue)";
    } else {
      error = inputPathProblem(pathFromUtf8(argument));
    }
    std::shared_ptr<const disc::DiscImage> image = error.empty() ? openDiscImage(argument, error) : nullptr;
    if (!image) {
      printProblem({ProblemKind::Unreadable, argument, error});
      failed = true;
      continue;
    }
    for (const std::string& damage : image->damage()) printProblem({ProblemKind::Damaged, argument, damage});
    failed = failed || !image->damage().empty();
    identities.add(argument);
    for (const fs::path& file : image->files()) identities.add(utf8FromPath(file));
    OpenedDisc disc{argument, image, output, image->pictures()};
    if (options.inputs.size() > 1) disc.folder = utf8FromPath(pathFromUtf8(output) / pathFromUtf8(folders[a]));
    if (image->overview()) disc.files.push_back(*image->overview());
    discs.push_back(std::move(disc));
  }
  return discs;
}

}  // namespace

int runExtract(const Options& options) {
  bool failed = false;
  InputIdentities identities;
  const std::vector<OpenedDisc> discs = openDiscs(options, identities, failed);
  ExtractRun run{options, identities};
  RunTally tally;
  for (const OpenedDisc& disc : discs) run.total += disc.files.size();
  auto printCancelled = [&] {
    printProblem({ProblemKind::Cancelled, "",
                  cancelledBy() + ": " + std::to_string(run.total - run.extracted) + " of " +
                      std::to_string(run.total) + " files not extracted"});
  };
  CancelReport cancelReport(printCancelled);
  for (const OpenedDisc& disc : discs) {
    std::string problem;
    if (!makeFolders(disc.folder, problem)) {
      printProblem({ProblemKind::CannotWrite, "", problem});
      return exitFailure;
    }
    std::vector<std::string> problems;
    const std::vector<std::string> targets = planDiscNames(disc, problems);
    for (std::size_t i = 0; i < disc.files.size(); ++i) {
      if (interruptRequested()) break;
      if (targets[i].empty()) {
        printProblem({ProblemKind::CannotWrite, disc.argument + ": " + disc.files[i].path, "not extracted, " + problems[i]});
        ++tally.failed;
        continue;
      }
      switch (extractOne(run, disc, disc.files[i], targets[i])) {
        case Copied::done: ++tally.done; break;
        case Copied::partial: ++tally.partial; break;
        case Copied::same: ++tally.skipped; break;
        case Copied::failed: ++tally.failed; break;
      }
    }
  }
  endInOrder();
  if (interruptRequested()) {
    printCancelled();
    return exitCancelled;
  }
  if (!options.quiet) writeLine(stdout, summaryLine(tally, "extracted"));
  return failed || tally.failed.load() > 0 || tally.partial.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
