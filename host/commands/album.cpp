// kelp album: a static web album of one or many discs. Each disc gets a
// folder of the album's; each picture its stored levels as images, each
// loaded through the plug-in at that level (Base/16 for the grid, Base/4,
// Base and 4Base for the picture's page), its largest stored level offered
// as a download, and a page; the pages come from host/album's templates.
// Images already there are kept (a second run over a grown disc set only
// adds), the pages are made anew every run.
#include "host/commands/commands.h"

#include "host/album/album_pages.h"
#include "host/core/ascii_text.h"
#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/progress_display.h"
#include "host/inputs/disc_inputs.h"
#include "host/inputs/file_names.h"
#include "host/inputs/held_levels.h"
#include "host/inputs/input_files.h"
#include "host/inputs/picture_facts.h"
#include "host/inputs/picture_recognition.h"
#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/output/parallel_strips.h"
#include "host/pipeline/bitmap_memory.h"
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
#include <map>
#include <set>
#include <system_error>

namespace host {

namespace {

namespace fs = std::filesystem;
using album::AlbumModel;
using album::DiscEntry;
using album::ImageFile;
using album::PictureEntry;

// The images of the picture's page are for screens: smaller files than the
// download's, which keeps the options' settings.
const EncodeSettings webImageSettings{85, ChromaSubsampling::Half420, Compression::Fast};
// Base/16 for the grid; Base/4, Base and 4Base for the page.
constexpr int thumbnailLevel = 1;
constexpr int largestPageLevel = 4;

// A name that is a file name on every system and needs no care in a link or
// an id: letters, digits, '-', '_' and '.', anything else as '_'; never
// starting with a dot, never a Windows device name.
std::string plainName(const std::string& name, const char* fallback) {
  std::string plain;
  for (char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    plain += kept ? c : '_';
  }
  while (!plain.empty() && plain.front() == '.') plain.erase(plain.begin());
  if (plain.empty()) return fallback;
  if (!isSafeFileName(plain)) plain = std::string(fallback) + "-" + plain;
  return isSafeFileName(plain) ? plain : fallback;
}

// One disc of the album and the inputs that are its pictures.
struct DiscPlan {
  DiscEntry entry;
  std::vector<std::size_t> files;  // into InputFiles::files
  bool fromImage = false;
};

// The folder a loose picture belongs to as a disc: a mounted disc's root for
// its PHOTO_CD/IMAGES, else the picture's own folder.
fs::path discFolderOf(const PictureSource& source) {
  fs::path folder = pathFromUtf8(source.path.empty() ? source.name : source.path).parent_path();
  fs::path photoCd = folder.parent_path();
  if (asciiLowerCase(utf8FromPath(folder.filename())) == "images" &&
      asciiLowerCase(utf8FromPath(photoCd.filename())) == "photo_cd")
    return photoCd.parent_path();
  return folder;
}

std::string folderTitle(const fs::path& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, error);
  std::string name = utf8FromPath(absolute.lexically_normal().filename());
  if (name.empty()) name = utf8FromPath(absolute.lexically_normal().parent_path().filename());
  return name.empty() ? "Photo CD" : name;
}

// The discs in the order given: each disc image one disc, the other pictures
// grouped by the folder (or mounted disc) they lie in. Each disc's folder
// name is plain and differs from the others' in more than letter case.
std::vector<DiscPlan> planDiscs(const InputFiles& inputs) {
  std::vector<DiscPlan> discs;
  std::vector<bool> onImage(inputs.files.size(), false);
  std::map<std::size_t, std::size_t> imageStartingAt;  // first picture -> index into inputs.discs
  for (std::size_t d = 0; d < inputs.discs.size(); ++d) imageStartingAt[inputs.discs[d].firstPicture] = d;
  std::map<std::string, std::size_t> folderDiscs;
  for (std::size_t i = 0; i < inputs.files.size();) {
    auto image = imageStartingAt.find(i);
    if (image != imageStartingAt.end() && inputs.discs[image->second].pictureCount > 0) {
      const DiscSummary& summary = inputs.discs[image->second];
      DiscPlan plan;
      plan.fromImage = true;
      plan.entry.origin = fileName(summary.image);
      plan.entry.title = summary.volumeLabel.empty() ? fileStem(summary.image) : summary.volumeLabel;
      plan.entry.folder = summary.name;  // the image's stem, a disc tree's label or root folder
      plan.entry.sessions = summary.sessions;
      for (std::size_t p = 0; p < summary.pictureCount; ++p) plan.files.push_back(i + p);
      discs.push_back(std::move(plan));
      i += summary.pictureCount;
      continue;
    }
    fs::path folder = discFolderOf(inputs.files[i]);
    std::string key = utf8FromPath(folder.lexically_normal());
    auto known = folderDiscs.find(key);
    if (known == folderDiscs.end()) {
      DiscPlan plan;
      plan.entry.title = folderTitle(folder);
      plan.entry.origin = plan.entry.title;
      plan.entry.folder = plan.entry.title;
      known = folderDiscs.emplace(key, discs.size()).first;
      discs.push_back(std::move(plan));
    }
    discs[known->second].files.push_back(i);
    ++i;
  }
  // The shared files lie beside the discs' folders.
  std::set<std::string> taken = {album::indexPageName, album::stylesheetName, album::scriptName};
  for (DiscPlan& plan : discs) {
    const std::string base = plainName(plan.entry.folder, "disc");
    std::string folder = base;
    for (int n = 2; !taken.insert(asciiLowerCase(folder)).second; ++n) folder = base + "-" + std::to_string(n);
    plan.entry.folder = folder;
  }
  return discs;
}

const char* downloadExtension(AlbumDownload download) {
  switch (download) {
    case AlbumDownload::Jpeg: return imageFormatExtension(ImageFormat::Jpeg);
    case AlbumDownload::Png: return imageFormatExtension(ImageFormat::Png);
    case AlbumDownload::Tiff: return imageFormatExtension(ImageFormat::Tiff);
    case AlbumDownload::Pcd: return "PCD";
    case AlbumDownload::None: break;
  }
  return "";
}

const char* downloadFormatName(AlbumDownload download) {
  switch (download) {
    case AlbumDownload::Jpeg: return "JPEG";
    case AlbumDownload::Png: return "PNG";
    case AlbumDownload::Tiff: return "TIFF";
    case AlbumDownload::Pcd: return "Photo CD";
    case AlbumDownload::None: break;
  }
  return "";
}

ImageFormat downloadImageFormat(AlbumDownload download) {
  return download == AlbumDownload::Png ? ImageFormat::Png
         : download == AlbumDownload::Tiff ? ImageFormat::Tiff
                                           : ImageFormat::Jpeg;
}

// What every picture of one run shares.
struct AlbumRun {
  const PluginLibrary& plugin;
  const Options& options;
  const PictureRecogniser& recogniser;
  ProgressDisplay& display;
  MemoryBudget& budget;
  // No output of the album may replace one of the files it reads.
  const InputIdentities& inputs;
  std::atomic<std::size_t> imagesWritten{0};
  std::atomic<std::size_t> imagesKept{0};
};

// Damaged: a level failed as damaged (its data undecodable); the levels
// below it may still decode.
enum class PictureResult { Done, Failed, Damaged, Cancelled };

// One image file to write from one loaded level.
struct ImageJob {
  std::string path;
  ImageFormat format = ImageFormat::Jpeg;
  const EncodeSettings* settings = nullptr;
};

bool existsAlready(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(pathFromUtf8(path), error);
}

// The output is there already and stays, or it is one of the run's inputs,
// which no output replaces.
bool keptAsItIs(const AlbumRun& run, const std::string& path) {
  return keptWithoutOverwrite(path, run.options.overwrite) || run.inputs.inputAt(path).has_value();
}

// Loads `level` once and writes every job of it; jobs whose file is there
// already are kept without a load. Failed and Damaged carry the reason in
// `problem`.
PictureResult writeLevel(AlbumRun& run, const PictureTags& tags, const PluginInput& input, const FileInfo& info,
                         int level, const std::vector<ImageJob>& jobs, FileProgress& progress, std::string& problem) {
  std::vector<const ImageJob*> wanted;
  for (const ImageJob& job : jobs) {
    if (keptAsItIs(run, job.path)) ++run.imagesKept;
    else wanted.push_back(&job);
  }
  if (wanted.empty()) return PictureResult::Done;
  LoadRequest request = sizeRequestFor(info, level);
  // The most any of the level's formats holds while it is written.
  std::uint64_t need = 0;
  for (const ImageJob* job : wanted)
    need = std::max(need, sizedLoadMemoryNeed(&info, request.width, request.height, false, job->format));
  need += input.bytesHeld();
  // A worker that waits for memory gives back the bitmap it kept.
  MemoryBudget::Admission admission(run.budget, need, &interruptRequested, &dropKeptBitmapBlock);
  if (!admission.admitted()) return PictureResult::Cancelled;
  WorkerCore core;
  LoadOutcome outcome = loadPicture(run.plugin, input, request, &progress);
  if (outcome.result != KELP_RCOK && outcome.stoppedIn) return PictureResult::Cancelled;
  if (!outcome.contractBreach.empty()) {
    problem = "the plug-in broke the host contract: " + outcome.contractBreach;
    return PictureResult::Failed;
  }
  if (outcome.result != KELP_RCOK) {
    problem = resultMessage(outcome.result);
    return failedAsDamaged(outcome) ? PictureResult::Damaged : PictureResult::Failed;
  }
  for (const ImageJob* job : wanted) {
    WritePolicy policy = writePolicyFor(run.options, run.inputs, [&run] { ++run.imagesWritten; });
    progress.beginWriting();
    WriteOutcome written = writeImage(job->path, job->format, outcome.picture, tags, *job->settings, policy);
    progress.endWriting();
    if (written.status == WriteStatus::Cancelled) return PictureResult::Cancelled;
    if (written.status == WriteStatus::Skipped) ++run.imagesKept;
    if (written.status == WriteStatus::Failed) {
      problem = job->path + " cannot be written (" + written.reason + ")";
      return PictureResult::Failed;
    }
  }
  return PictureResult::Done;
}

// The original file, byte for byte, as the picture's download.
PictureResult copyOriginal(AlbumRun& run, const PictureSource& source, std::optional<std::int64_t> date,
                           const std::string& path, std::string& problem) {
  if (keptAsItIs(run, path)) {
    ++run.imagesKept;
    return PictureResult::Done;
  }
  std::vector<std::uint8_t> bytes;
  if (!readPictureFile(source, bytes, problem)) return PictureResult::Failed;
  WritePolicy policy = writePolicyFor(run.options, run.inputs, [&run] { ++run.imagesWritten; });
  WriteOutcome written = writeFileBytes(path, bytes, date, policy);
  if (written.status == WriteStatus::Cancelled) return PictureResult::Cancelled;
  if (written.status == WriteStatus::Skipped) ++run.imagesKept;
  if (written.status == WriteStatus::Failed) {
    problem = path + " cannot be written (" + written.reason + ")";
    return PictureResult::Failed;
  }
  return PictureResult::Done;
}

std::string imageName(const std::string& stem, const ResolutionLevel& level) {
  return stem + "-" + std::to_string(level.width) + "x" + std::to_string(level.height) + "." +
         imageFormatExtension(ImageFormat::Jpeg);
}

// The entry's sizes and files from what GetFileInfo says the picture holds.
void describeLevels(const Options& options, const FileInfo& info, PictureEntry& entry) {
  const int largest = info.largestStoredLevel();
  const ResolutionLevel& top = info.levels[static_cast<std::size_t>(largest)];
  entry.width = top.width;
  entry.height = top.height;
  entry.fileSize = info.fileSize;
  for (int level = 1; level <= largest; ++level) {
    const ResolutionLevel& held = info.levels[static_cast<std::size_t>(level)];
    if (!held.available) continue;
    entry.levelsStored.push_back(levelName(level));
    ImageFile file{imageName(entry.stem, held), held.width, held.height};
    if (level == thumbnailLevel) entry.thumbnail = file;
    else if (level <= largestPageLevel) entry.sources.push_back(file);
  }
  if (options.download != AlbumDownload::None)
    entry.download = album::Download{entry.stem + "." + downloadExtension(options.download),
                                     downloadFormatName(options.download),
                                     options.download == AlbumDownload::Pcd ? 0 : top.width,
                                     options.download == AlbumDownload::Pcd ? 0 : top.height};
}

// The levels shown and offered after `damaged` failed as damaged: only those
// below it, the download from the largest of them that decoded (`decoded`).
void dropDamagedLevels(const FileInfo& info, int damaged, int decoded, PictureEntry& entry) {
  auto fromDamagedLevel = [&](const ImageFile& file) {
    for (int level = damaged; level <= largestPageLevel; ++level)
      if (file.fileName == imageName(entry.stem, info.levels[static_cast<std::size_t>(level)])) return true;
    return false;
  };
  entry.sources.erase(std::remove_if(entry.sources.begin(), entry.sources.end(), fromDamagedLevel), entry.sources.end());
  if (entry.thumbnail && fromDamagedLevel(*entry.thumbnail)) entry.thumbnail.reset();
  if (entry.download && entry.download->width > 0) {
    if (decoded == 0) {
      entry.download.reset();
    } else {
      entry.download->width = info.levels[static_cast<std::size_t>(decoded)].width;
      entry.download->height = info.levels[static_cast<std::size_t>(decoded)].height;
    }
  }
  if (decoded > 0)
    entry.details.push_back({"Damage", damagedDataName(damaged) + " damaged, shown up to " + levelName(decoded)});
}

// The picture's date and what its header records of the scan.
void describeFacts(const PictureFacts& facts, PictureEntry& entry) {
  entry.date = facts.date.seconds;
  entry.dateSource = dateOriginPhrase(facts.date.origin);
  if (!facts.information) return;
  const PictureInformation& information = *facts.information;
  auto add = [&entry](const char* label, const std::string& value) {
    if (!value.empty()) entry.details.push_back({label, value});
  };
  add("Film", information.filmName());
  add("Medium", information.medium.name);
  add("Scanner", information.scannerName());
  add("Photofinisher", information.photofinisher);
  if (information.copyright) {
    const CopyrightNotice& copyright = *information.copyright;
    std::string status = copyright.restricted() ? "restrictions apply" : copyright.status.name;
    if (copyright.restricted() && !copyright.fileName.empty()) status += ", stated in " + copyright.fileName;
    add("Copyright", status);
  }
}

// How one run of levels, loaded in turn from the smallest, ended: Done, or
// the result of the first level that was not (`damaged` is that level when
// it failed as damaged); `decoded` is the largest level that decoded before.
struct LevelsWritten {
  PictureResult result = PictureResult::Done;
  int damaged = 0;
  int decoded = 0;
  std::string problem;
};

using JobsByLevel = std::map<int, std::vector<ImageJob>>;

LevelsWritten writeLevelsInTurn(AlbumRun& run, const PictureTags& tags, const PluginInput& input,
                                const FileInfo& info, const JobsByLevel& jobsByLevel, FileProgress& progress) {
  LevelsWritten written;
  try {
    for (const auto& [level, jobs] : jobsByLevel) {
      written.result = writeLevel(run, tags, input, info, level, jobs, progress, written.problem);
      if (written.result != PictureResult::Done) {
        if (written.result == PictureResult::Damaged) written.damaged = level;
        return written;
      }
      written.decoded = level;
    }
  } catch (const std::exception& exception) {
    written.result = PictureResult::Failed;
    written.problem = exception.what();
  }
  return written;
}

// Every file of one picture, each level loaded once for all the files made
// from it: the page's levels from the smallest up and, for a picture larger
// than its page shows, the download's level beside them on a core no worker
// holds (in turn where there is none). A level that fails as damaged takes
// the larger ones with it (they build on its data); the download then comes
// from the largest level that decoded.
PictureResult writePictureFiles(AlbumRun& run, const PictureSource& source, const PictureTags& tags,
                                const PluginInput& input, const FileInfo& info, const fs::path& folder,
                                PictureEntry& entry, FileProgress& progress, std::string& problem) {
  auto inFolder = [&folder](const std::string& name) { return utf8FromPath(folder / pathFromUtf8(name)); };
  const int largest = info.largestStoredLevel();
  const bool imageDownload = entry.download && run.options.download != AlbumDownload::Pcd;
  const ImageJob downloadJob{entry.download ? inFolder(entry.download->fileName) : std::string(),
                             downloadImageFormat(run.options.download), &run.options.encoding};
  JobsByLevel pageJobs, downloadJobs;
  for (int level = 1; level <= std::min(largest, largestPageLevel); ++level) {
    if (!info.levels[static_cast<std::size_t>(level)].available) continue;
    pageJobs[level].push_back({inFolder(imageName(entry.stem, info.levels[static_cast<std::size_t>(level)])),
                               ImageFormat::Jpeg, &webImageSettings});
  }
  if (imageDownload) (largest > largestPageLevel ? downloadJobs : pageJobs)[largest].push_back(downloadJob);
  LevelsWritten page, download;
  forEachStrip(
      downloadJobs.empty() ? 1 : 2,
      [&](std::size_t part) {
        (part == 0 ? page : download) =
            writeLevelsInTurn(run, tags, input, info, part == 0 ? pageJobs : downloadJobs, progress);
        return true;
      },
      [](std::size_t) { return true; });
  if (page.result == PictureResult::Cancelled || download.result == PictureResult::Cancelled)
    return PictureResult::Cancelled;
  if (page.result == PictureResult::Failed) {
    problem = page.problem;
    return PictureResult::Failed;
  }
  const LevelsWritten* damaged = page.result == PictureResult::Damaged ? &page : nullptr;
  if (!damaged && download.result == PictureResult::Failed) {
    problem = download.problem;
    return PictureResult::Failed;
  }
  if (!damaged && download.result == PictureResult::Damaged) damaged = &download;
  if (damaged) {
    // The page shows the levels that decoded below the damaged one.
    const int decoded = page.decoded;
    const std::optional<album::Download> offered = entry.download;
    dropDamagedLevels(info, damaged->damaged, decoded, entry);
    problem = damagedDataName(damaged->damaged) + " damaged";
    if (!downloadJobs.empty() && download.result == PictureResult::Done) {
      // Its own level decoded all the same: the download stays as it is.
      entry.download = offered;
    } else if (imageDownload && decoded > 0) {
      std::string downloadProblem;
      PictureResult result = writeLevel(run, tags, input, info, decoded, {downloadJob}, progress, downloadProblem);
      if (result == PictureResult::Cancelled) return result;
      if (result != PictureResult::Done) problem += "; " + downloadProblem;
    }
    return PictureResult::Damaged;
  }
  if (entry.download && run.options.download == AlbumDownload::Pcd)
    return copyOriginal(run, source, tags.date, inFolder(entry.download->fileName), problem);
  return PictureResult::Done;
}

PictureResult makePicture(AlbumRun& run, const PictureSource& source, const fs::path& folder, PictureEntry& entry,
                          std::size_t number) {
  ProgressDisplay& display = run.display;
  FileProgress progress(display, number, fileName(source.name));
  PluginInput input;
  std::string problem;
  auto fail = [&](const std::string& why) {
    entry.problem = why;
    display.printLine(stderr, "kelp: " + source.name + ": " + why);
    return PictureResult::Failed;
  };
  if (!input.open(source, problem)) return fail(problem);
  if (!input.notice().empty()) display.printLine(stderr, "kelp: " + source.name + ": " + input.notice());
  Recognition recognition = run.recogniser.recognise(input);
  if (recognition.kind == PictureKind::Stranger || recognition.kind == PictureKind::Unreadable)
    return fail(recognition.problem);
  if (recognition.kind == PictureKind::Overview)
    return fail("an overview file of " + std::to_string(recognition.overviewPictures) +
                " small pictures, not a picture of its own");
  FileInfoOutcome info = readFileInfo(run.plugin, input);
  if (info.result != KELP_RCOK) return fail(resultMessage(info.result));
  const PictureFacts facts = readPictureFacts(source, input);
  describeFacts(facts, entry);
  describeLevels(run.options, info.info, entry);
  const PictureTags tags = tagsForPicture(source, facts);
  PictureResult result = writePictureFiles(run, source, tags, input, info.info, folder, entry, progress, problem);
  if (result == PictureResult::Cancelled) return result;
  if (result == PictureResult::Failed) return fail(problem);
  if (result == PictureResult::Damaged) {
    // Shown at the levels that decode; with none, a placeholder.
    if (!entry.thumbnail && entry.sources.empty()) return fail(problem);
    display.printLine(stderr, "kelp: " + source.name + ": " + problem + ", shown at the levels below");
    return PictureResult::Failed;
  }
  if (!run.options.quiet)
    display.printLine(stdout, source.name + " -> " + utf8FromPath(folder / pathFromUtf8(entry.stem + ".html")));
  // A picture read through bad sectors is shown, and the run says so in its status.
  return input.notice().empty() ? PictureResult::Done : PictureResult::Failed;
}

// A page, the stylesheet or the script: made anew every run, but a file of
// that name that this command did not make is kept unless --overwrite.
bool isAlbumFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readWholeFile(path, bytes, error)) return false;
  std::string text(bytes.begin(), bytes.end());
  return text.find(album::generatorMark) != std::string::npos || text.rfind(album::assetMark, 0) == 0;
}

bool writePage(const Options& options, const std::string& path, const std::string& text) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  const bool exists = existsAlready(path);
  if (exists && readWholeFile(path, bytes, error) && std::string(bytes.begin(), bytes.end()) == text) return true;
  if (exists && !options.overwrite && !isAlbumFile(path)) {
    printError(path + ": not a page of a kelp album, kept (--overwrite replaces it)");
    return false;
  }
  const InputIdentities noInputs;
  WritePolicy policy = writePolicyFor(options, noInputs, {});
  policy.overwrite = true;
  WriteOutcome written = writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()), std::nullopt, policy);
  if (written.status == WriteStatus::Written) return true;
  if (written.status != WriteStatus::Cancelled) printError(path + ": cannot be written (" + written.reason + ")");
  return false;
}

// The shared files and every page, the pages of the pictures on up to `jobs`
// threads; false when one of them could not be written.
bool writePages(const Options& options, const fs::path& directory, const AlbumModel& model) {
  auto at = [&directory](const std::string& name) { return utf8FromPath(directory / pathFromUtf8(name)); };
  const album::AlbumLinks links = album::albumLinks(model);
  const std::vector<album::PicturePlace>& places = links.order;
  std::atomic<bool> written{true};
  forEachFile(places.size() + 2, options.jobs, [&](std::size_t i) {
    bool ok = true;
    if (i == 0) {
      ok = writePage(options, at(album::stylesheetName), album::albumStylesheet());
    } else if (i == 1) {
      ok = writePage(options, at(album::scriptName), album::albumScript());
    } else {
      const album::PicturePlace place = places[i - 2];
      const DiscEntry& disc = model.discs[place.disc];
      ok = writePage(options, at(disc.folder + "/" + disc.pictures[place.picture].stem + ".html"),
                     album::renderPicturePage(model, links, place));
    }
    if (!ok) written = false;
  });
  if (interruptRequested()) return false;
  // The index last: a run stopped on the way leaves the earlier one whole.
  return writePage(options, at(album::indexPageName), album::renderIndexPage(model)) && written.load();
}

std::string countText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The entries of a disc's pictures, their file names plain and each used
// once in the disc's folder.
void nameEntries(const InputFiles& inputs, DiscPlan& plan) {
  std::set<std::string> taken;
  for (std::size_t i : plan.files) {
    const PictureSource& source = inputs.files[i];
    PictureEntry entry;
    // The last part of its name, whichever separator the name was given with.
    entry.fileName = source.name.substr(source.name.find_last_of("/\\") + 1);
    const std::string base = plainName(source.stem, "picture");
    entry.stem = base;
    for (int n = 2; !taken.insert(asciiLowerCase(entry.stem)).second; ++n) entry.stem = base + "-" + std::to_string(n);
    // Until the picture's own header is read.
    entry.date = pictureDate(source);
    entry.dateSource = dateOriginPhrase(plan.fromImage ? DateOrigin::DiscRecord : DateOrigin::FileTime);
    entry.session = source.session;
    plan.entry.pictures.push_back(std::move(entry));
  }
}

}  // namespace

int runAlbum(const PluginLibrary& plugin, const Options& options) {
  if (*options.output == "-") {
    printError("album makes a folder of pages and images: give -o DIR, not -o - (see kelp help album)");
    return exitUsage;
  }
  const fs::path directory = pathFromUtf8(*options.output);
  const std::string indexPath = utf8FromPath(directory / album::indexPageName);
  if (!options.overwrite && existsAlready(indexPath) && !isAlbumFile(indexPath)) {
    printError(indexPath + ": not the index of a kelp album, kept (--overwrite replaces it; or choose another -o)");
    return exitFailure;
  }
  InputFiles inputs = collectInputFiles(options.inputs);
  for (const std::string& problem : inputs.problems) printError(problem);
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  std::vector<DiscPlan> discs = planDiscs(inputs);
  for (DiscPlan& plan : discs) nameEntries(inputs, plan);
  for (const DiscPlan& plan : discs) {
    std::string problem;
    if (!makeFolders(utf8FromPath(directory / pathFromUtf8(plan.entry.folder)), problem)) {
      printError(problem);
      return exitFailure;
    }
  }
  const InputIdentities inputIdentities = inputIdentitiesOf(options, inputs);
  // Every picture's place, in the order the pictures were given.
  std::vector<std::pair<std::size_t, std::size_t>> places;
  for (std::size_t d = 0; d < discs.size(); ++d)
    for (std::size_t p = 0; p < discs[d].files.size(); ++p) places.emplace_back(d, p);
  std::atomic<std::size_t> failed{inputs.problems.size()};
  std::atomic<std::size_t> done{0};
  auto printCancelled = [&] {
    printError("cancelled by Ctrl-C: " + std::to_string(places.size() - done.load()) + " of " +
               std::to_string(places.size()) + " pictures not done, the album's pages not made anew");
  };
  CancelReport cancelReport(printCancelled);
  const std::size_t workers = std::min<std::size_t>(places.size(), static_cast<std::size_t>(std::max(options.jobs, 1)));
  std::unique_ptr<MemoryBudget> budget = MemoryBudget::forThisProcess(workers);
  {
    ProgressDisplay display(ProgressDisplay::chooseMode(options.quiet), places.size());
    AlbumRun run{plugin, options, *recogniser, display, *budget, inputIdentities};
    forEachFile(places.size(), options.jobs, [&](std::size_t i) {
      DiscPlan& plan = discs[places[i].first];
      PictureEntry& entry = plan.entry.pictures[places[i].second];
      const PictureSource& source = inputs.files[plan.files[places[i].second]];
      PictureResult result = PictureResult::Failed;
      try {
        result = makePicture(run, source, directory / pathFromUtf8(plan.entry.folder), entry, i + 1);
      } catch (const std::exception& exception) {
        entry.problem = exception.what();
        display.printLine(stderr, "kelp: " + source.name + ": " + exception.what());
      }
      if (result == PictureResult::Failed) ++failed;
      if (result != PictureResult::Cancelled) ++done;
    });
    endInOrder();
    if (interruptRequested()) {
      printCancelled();
      return exitCancelled;
    }
    AlbumModel model;
    model.slideshowSeconds = options.slideshowSeconds;
    for (DiscPlan& plan : discs) model.discs.push_back(std::move(plan.entry));
    if (!writePages(options, directory, model)) {
      if (interruptRequested()) return exitCancelled;
      ++failed;
    }
    if (!options.quiet) {
      std::size_t unshown = 0;
      for (const DiscEntry& disc : model.discs)
        for (const PictureEntry& picture : disc.pictures) unshown += picture.problem.empty() ? 0 : 1;
      display.printLine(stdout, "album: " + indexPath + ": " + countText(model.discs.size(), "disc", "discs") + ", " +
                                    countText(places.size(), "picture", "pictures") + " (" +
                                    std::to_string(unshown) + " cannot be shown), " +
                                    countText(run.imagesWritten.load(), "file", "files") + " written, " +
                                    std::to_string(run.imagesKept.load()) + " kept");
    }
  }
  return failed.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
