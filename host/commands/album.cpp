// kelp album: a static web album of one or many discs. Each disc gets a
// folder of the album's; each picture its stored levels as images, each
// loaded through the plug-in at that level (Base/16 for the grid, Base/4,
// Base and 4Base for the picture's page), its largest stored level offered
// as a download, and a page; the pages come from host/album's templates.
// Every file goes through the output plan: the names from the one name
// maker, an image kept only when the folder's record says kelp made it from
// this picture (a second run over a grown disc set only adds), the pages
// made anew every run.
#include "host/commands/commands.h"

#include "host/album/album_pages.h"
#include "host/core/ascii_text.h"
#include "host/core/console.h"
#include "host/core/file_system.h"
#include "host/core/interrupt.h"
#include "host/display/problem_printer.h"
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
#include "host/output/zip_archive.h"
#include "host/pipeline/bitmap_memory.h"
#include "host/pipeline/decode_job.h"
#include "host/pipeline/level_fallback.h"
#include "host/pipeline/memory_budget.h"
#include "host/pipeline/parallel_runner.h"
#include "host/pipeline/picture_tags.h"
#include "host/plugin/file_info.h"

#include <algorithm>
#include <cstring>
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
// The record of the files kelp made in the album's folder.
constexpr const char* recordName = ".kelp-album";
// Every disc's downloads in one zip, beside index.html.
constexpr const char* albumZipName = "album.zip";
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
  FolderNames names;
  for (const char* shared : {album::indexPageName, album::stylesheetName, album::scriptName, recordName, albumZipName})
    names.take(shared);
  for (DiscPlan& plan : discs) plan.entry.folder = names.tellApart(plainName(plan.entry.folder, "disc"));
  return discs;
}

// Discs of the same title told apart by what was given for each ("PHOTO_CD
// (holiday.cue)"), and where that is the same too, by their folders in the
// album, which always differ.
void tellTitlesApart(std::vector<DiscPlan>& discs) {
  auto count = [&discs](const std::string& title, auto titleOf) {
    std::size_t n = 0;
    for (const DiscPlan& plan : discs) n += titleOf(plan) == title ? 1 : 0;
    return n;
  };
  auto plain = [](const DiscPlan& plan) { return plan.entry.title; };
  auto withOrigin = [](const DiscPlan& plan) { return plan.entry.title + " (" + plan.entry.origin + ")"; };
  std::vector<std::string> titles;
  for (const DiscPlan& plan : discs) {
    if (count(plan.entry.title, plain) < 2) titles.push_back(plan.entry.title);
    else if (plan.entry.origin != plan.entry.title && count(withOrigin(plan), withOrigin) < 2) titles.push_back(withOrigin(plan));
    else titles.push_back(plan.entry.title + " (" + plan.entry.folder + ")");
  }
  for (std::size_t d = 0; d < discs.size(); ++d) discs[d].entry.title = titles[d];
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
  const JobMemory memory;
  // No output of the album may replace one of the files it reads.
  const InputIdentities& inputs;
  // What kelp made in the album's folder, and from which picture.
  MadeFiles& made;
  std::atomic<std::size_t> imagesWritten{0};
  std::atomic<std::size_t> imagesKept{0};
};

// Damaged: a level failed as damaged (its data undecodable); the levels
// below it may still decode. OutOfMemory: a load or a write found no memory
// beside other loads (the job then does the picture once more, alone).
enum class PictureResult { Done, Failed, Damaged, Cancelled, OutOfMemory };

// One image file to write from one loaded level; done once it is written or
// kept, so that a picture done once more alone does not write it twice.
struct ImageJob {
  std::string path;
  ImageFormat format = ImageFormat::Jpeg;
  const EncodeSettings* settings = nullptr;
  std::string name;   // inside the album's folder: "disc/IMG0001-192x128.jpg"
  std::string maker;  // what it is made from (MadeFiles)
  bool replace = false;
  bool done = false;
};

enum class ImagePlan { Write, Kept, Refused };

// Whether the image is written, or kept because the file this run would
// make stands there already; a file kelp made from another picture is
// replaced, one kelp did not make is the user's and refused (`problem` says
// so) unless --overwrite.
ImagePlan planImage(AlbumRun& run, ImageJob& job, std::string& problem) {
  switch (madeFileAction(run.made, job.name, job.maker, run.options.overwrite)) {
    case MadeFileAction::Write: return ImagePlan::Write;
    case MadeFileAction::Keep: ++run.imagesKept; return ImagePlan::Kept;
    case MadeFileAction::Replace: job.replace = true; return ImagePlan::Write;
    case MadeFileAction::Refuse: break;
  }
  problem = job.path + " is not a file kelp made from this picture, kept (--overwrite replaces it)";
  return ImagePlan::Refused;
}

// The policy of one image's write: recorded as made from its picture as it
// is finished.
WritePolicy imagePolicy(AlbumRun& run, const ImageJob& job) {
  WritePolicy policy = writePolicyFor(run.options, run.inputs, [&run, &job] {
    run.made.made(job.name, job.maker);
    ++run.imagesWritten;
  });
  policy.overwrite = policy.overwrite || job.replace;
  return policy;
}

// Why a write left the image without its file, for the picture's problem.
std::string unwritten(const ImageJob& job, const WriteOutcome& written) {
  return job.path + (written.status == WriteStatus::Failed ? " cannot be written (" + written.reason + ")"
                                                           : " " + written.reason);
}

// The jobs of one load not done yet; those whose file stands there already
// are kept, and done. False, with the reason, when one of them is refused.
bool jobsToWrite(AlbumRun& run, std::vector<ImageJob>& jobs, std::vector<ImageJob*>& wanted, std::string& problem) {
  for (ImageJob& job : jobs) {
    if (job.done) continue;
    const ImagePlan plan = planImage(run, job, problem);
    if (plan == ImagePlan::Refused) return false;
    if (plan == ImagePlan::Kept) {
      job.done = true;
    } else {
      wanted.push_back(&job);
    }
  }
  return true;
}

// How one load for the album ended: its result, the level it delivered and,
// after a fallback, the smallest level that failed as damaged.
struct AlbumLoad {
  PictureResult result = PictureResult::Done;
  int level = 0;
  int damagedLevel = 0;
  std::string problem;  // for Failed and Damaged
};

// Loads `level` of the picture once (with `fallBack`, the largest level at or
// below it that decodes) and writes every job not done yet from it; jobs
// whose file is there already are kept without a load.
AlbumLoad writeLevel(AlbumRun& run, const DecodeJob& job, const PictureTags& tags, int level, bool fallBack,
                     std::vector<ImageJob>& jobs, FileProgress& progress, bool lastTry) {
  AlbumLoad result;
  result.level = level;
  std::vector<ImageJob*> wanted;
  if (!jobsToWrite(run, jobs, wanted, result.problem)) {
    result.result = PictureResult::Failed;
    return result;
  }
  if (wanted.empty()) return result;
  LevelLoad load = job.loadLevel(level, fallBack, &progress);
  result.level = load.level;
  result.damagedLevel = load.damagedLevel;
  const Problem& problem = load.problem;
  if (problem.kind == ProblemKind::Cancelled) {
    result.result = PictureResult::Cancelled;
    return result;
  }
  if (problem) {
    result.result = problem.outOfMemory() && !lastTry        ? PictureResult::OutOfMemory
                    : problem.kind == ProblemKind::Damaged ? PictureResult::Damaged
                                                           : PictureResult::Failed;
    result.problem = problem.text;
    return result;
  }
  for (ImageJob* image : wanted) {
    const WritePolicy policy = imagePolicy(run, *image);
    progress.beginWriting();
    WriteOutcome written = writeImage(image->path, image->format, load.picture, tags, *image->settings, policy);
    progress.endWriting();
    if (written.status == WriteStatus::Cancelled) {
      result.result = PictureResult::Cancelled;
      return result;
    }
    if (written.status == WriteStatus::Failed || written.status == WriteStatus::Refused) {
      const bool retry = written.status == WriteStatus::Failed && written.outOfMemory && !lastTry;
      result.result = retry ? PictureResult::OutOfMemory : PictureResult::Failed;
      result.problem = unwritten(*image, written);
      return result;
    }
    // Skipped: a file of that name appeared meanwhile, and stays.
    if (written.status == WriteStatus::Skipped) ++run.imagesKept;
    image->done = true;
  }
  return result;
}

// The original file, byte for byte, as the picture's download.
PictureResult copyOriginal(AlbumRun& run, const PictureSource& source, std::optional<std::int64_t> date,
                           ImageJob job, std::string& problem) {
  const ImagePlan plan = planImage(run, job, problem);
  if (plan != ImagePlan::Write) return plan == ImagePlan::Kept ? PictureResult::Done : PictureResult::Failed;
  std::vector<std::uint8_t> bytes;
  if (!readPictureFile(source, bytes, problem)) return PictureResult::Failed;
  WriteOutcome written = writeFileBytes(job.path, bytes, date, imagePolicy(run, job));
  if (written.status == WriteStatus::Cancelled) return PictureResult::Cancelled;
  if (written.status != WriteStatus::Written) {
    problem = unwritten(job, written);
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
                                     options.download == AlbumDownload::Pcd ? 0 : top.height, ""};
}

// The levels shown and offered after a level failed as damaged: the page's
// images below `pageDamaged` (0 when the page's levels all decoded), shown up
// to `shownUpTo`; an image download at `downloadLevel`, the largest level that
// decoded for it (0: none).
void dropDamagedLevels(const FileInfo& info, int damaged, int pageDamaged, int shownUpTo, int downloadLevel,
                       PictureEntry& entry) {
  auto fromDamagedLevel = [&](const ImageFile& file) {
    for (int level = pageDamaged; pageDamaged > 0 && level <= largestPageLevel; ++level)
      if (file.fileName == imageName(entry.stem, info.levels[static_cast<std::size_t>(level)])) return true;
    return false;
  };
  entry.sources.erase(std::remove_if(entry.sources.begin(), entry.sources.end(), fromDamagedLevel), entry.sources.end());
  if (entry.thumbnail && fromDamagedLevel(*entry.thumbnail)) entry.thumbnail.reset();
  if (entry.download && entry.download->width > 0) {
    if (downloadLevel == 0) {
      entry.download.reset();
    } else {
      entry.download->width = info.levels[static_cast<std::size_t>(downloadLevel)].width;
      entry.download->height = info.levels[static_cast<std::size_t>(downloadLevel)].height;
    }
  }
  if (shownUpTo > 0)
    entry.details.push_back({"Damage", damagedDataName(damaged) + " damaged, shown up to " + levelName(shownUpTo)});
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

// How the page's levels, loaded in turn from the smallest, ended: Done, or
// the result of the first level that was not (`damaged` is that level when
// it failed as damaged); `shownUpTo` is the largest level written before.
struct PageLevels {
  PictureResult result = PictureResult::Done;
  int damaged = 0;
  int shownUpTo = 0;
  std::string problem;
};

using JobsByLevel = std::map<int, std::vector<ImageJob>>;

PageLevels writePageLevels(AlbumRun& run, const DecodeJob& job, const PictureTags& tags, JobsByLevel& jobsByLevel,
                           FileProgress& progress, bool lastTry) {
  PageLevels page;
  try {
    for (auto& [level, jobs] : jobsByLevel) {
      AlbumLoad load = writeLevel(run, job, tags, level, false, jobs, progress, lastTry);
      if (load.result != PictureResult::Done) {
        page.result = load.result;
        page.problem = load.problem;
        if (load.result == PictureResult::Damaged) page.damaged = level;
        return page;
      }
      page.shownUpTo = level;
    }
  } catch (const std::exception& exception) {
    page.result = PictureResult::Failed;
    page.problem = exception.what();
  }
  return page;
}

AlbumLoad writeDownload(AlbumRun& run, const DecodeJob& job, const PictureTags& tags, int level,
                        std::vector<ImageJob>& jobs, FileProgress& progress, bool lastTry) {
  try {
    return writeLevel(run, job, tags, level, true, jobs, progress, lastTry);
  } catch (const std::exception& exception) {
    AlbumLoad failed;
    failed.result = PictureResult::Failed;
    failed.problem = exception.what();
    return failed;
  }
}

// Every image file of one picture and the memory their loads hold at once.
struct PictureFiles {
  JobsByLevel pageJobs;
  // The download's level, loaded beside the page's own when it is larger
  // than any the page shows, else with the page's largest level.
  JobsByLevel downloadJobs;
  ImageJob* download = nullptr;
  int downloadLevel = 0;
  std::uint64_t need = 0;
};

// Each file by its name in the album's folder and what it is made from: the
// picture (known by `identity`) and the level and form made of it.
ImageJob imageJob(const AlbumRun& run, const std::string& discFolder, const std::string& fileName, ImageFormat format,
                  const EncodeSettings* settings, const std::string& identity, const std::string& made) {
  ImageJob job;
  job.name = discFolder + "/" + fileName;
  job.path = run.made.pathOf(job.name);
  job.format = format;
  job.settings = settings;
  job.maker = identity + " " + made;
  return job;
}

PictureFiles planPictureFiles(const AlbumRun& run, const DecodeJob& job, const std::string& discFolder,
                              const std::string& identity, const PictureEntry& entry) {
  const FileInfo& info = *job.info();
  const int largest = info.largestStoredLevel();
  PictureFiles files;
  std::uint64_t pageNeed = 0;
  for (int level = 1; level <= std::min(largest, largestPageLevel); ++level) {
    if (!info.levels[static_cast<std::size_t>(level)].available) continue;
    files.pageJobs[level].push_back(imageJob(run, discFolder,
                                             imageName(entry.stem, info.levels[static_cast<std::size_t>(level)]),
                                             ImageFormat::Jpeg, &webImageSettings, identity,
                                             "level " + std::to_string(level) + " page"));
    pageNeed = std::max(pageNeed, job.levelMemoryNeed(level, ImageFormat::Jpeg));
  }
  std::uint64_t downloadNeed = 0;
  if (entry.download && run.options.download != AlbumDownload::Pcd) {
    const ImageFormat format = downloadImageFormat(run.options.download);
    const bool apart = largest > largestPageLevel;
    std::vector<ImageJob>& jobs = (apart ? files.downloadJobs : files.pageJobs)[largest];
    jobs.push_back(imageJob(run, discFolder, entry.download->fileName, format, &run.options.encoding, identity,
                            std::string("level ") + std::to_string(largest) + " " + imageFormatExtension(format) +
                                " quality " + std::to_string(run.options.encoding.jpegQuality)));
    files.download = &jobs.back();
    files.downloadLevel = largest;
    (apart ? downloadNeed : pageNeed) = std::max(apart ? downloadNeed : pageNeed, job.levelMemoryNeed(largest, format));
  }
  files.need = pageNeed + downloadNeed;
  return files;
}

// Every file of one picture, each level loaded once for all the files made
// from it, while their memory is admitted: the page's levels from the
// smallest up and, for a picture larger than its page shows, the download's
// level beside them on a core no worker holds (in turn where there is none).
// A level that fails as damaged takes the page's larger ones with it (they
// build on its data); the download then comes from the largest level at or
// below its own that decodes, as every decode falls back.
PictureResult writePictureFiles(AlbumRun& run, DecodeJob& job, const PictureSource& source, const PictureTags& tags,
                                const std::string& discFolder, PictureEntry& entry, FileProgress& progress,
                                std::string& problem) {
  const FileInfo& info = *job.info();
  // The picture as the record knows it: its size and its start.
  std::vector<std::uint8_t> start;
  std::uint64_t size = 0;
  if (!job.input().readStart(pictureMakerBytes, start, size, problem)) return PictureResult::Failed;
  const std::string identity = pictureMaker(size, start, "");
  PictureFiles files = planPictureFiles(run, job, discFolder, identity, entry);
  if (entry.download) entry.download->madeFrom = files.download ? files.download->maker : identity + " original";
  PageLevels page;
  AlbumLoad download;
  const bool admitted = job.whileAdmitted(files.need, [&](bool lastTry) {
    page = PageLevels();
    download = AlbumLoad();
    forEachStrip(
        files.downloadJobs.empty() ? 1 : 2,
        [&](std::size_t part) {
          if (part == 0)
            page = writePageLevels(run, job, tags, files.pageJobs, progress, lastTry);
          else
            download = writeDownload(run, job, tags, files.downloadLevel, files.downloadJobs.begin()->second,
                                     progress, lastTry);
          // The download's thread may be an encoder's helper, which no later
          // load of this worker's runs on: the bitmap it would keep is of no
          // use, and helpers keeping one each filled a tight address space.
          if (part == 1) dropKeptBitmapBlock();
          return true;
        },
        [](std::size_t) { return true; });
    // The download shares the page's largest level, which a damaged smaller
    // one kept from loading: it comes from the largest level that decodes.
    if (page.result == PictureResult::Damaged && files.download && files.downloadJobs.empty() && !files.download->done) {
      std::vector<ImageJob> alone{*files.download};
      download = writeDownload(run, job, tags, files.downloadLevel, alone, progress, lastTry);
      files.download->done = alone[0].done;
    }
    const bool outOfMemory = page.result == PictureResult::OutOfMemory || download.result == PictureResult::OutOfMemory;
    return outOfMemory ? WorkEnd::OutOfMemory : WorkEnd::Finished;
  });
  if (!admitted || page.result == PictureResult::Cancelled || download.result == PictureResult::Cancelled)
    return PictureResult::Cancelled;
  if (page.result == PictureResult::Failed) {
    problem = page.problem;
    return PictureResult::Failed;
  }
  const int damaged = page.damaged != 0                              ? page.damaged
                      : download.damagedLevel != 0                   ? download.damagedLevel
                      : download.result == PictureResult::Damaged ? files.downloadLevel
                                                                     : 0;
  if (damaged == 0 && download.result == PictureResult::Failed) {
    problem = download.problem;
    return PictureResult::Failed;
  }
  PictureResult result = PictureResult::Done;
  if (damaged != 0) {
    const bool downloadDelivered = files.download && files.download->done;
    const int downloadLevel = !downloadDelivered ? 0 : download.level != 0 ? download.level : files.downloadLevel;
    const int shownUpTo = page.damaged != 0 ? page.shownUpTo : std::min(info.largestStoredLevel(), largestPageLevel);
    dropDamagedLevels(info, damaged, page.damaged, shownUpTo, downloadLevel, entry);
    problem = damagedDataName(damaged) + " damaged";
    if (download.result == PictureResult::Failed) problem += "; " + download.problem;
    result = PictureResult::Damaged;
  }
  // The original file is the download whatever decodes of it.
  if (entry.download && run.options.download == AlbumDownload::Pcd) {
    std::string copyProblem;
    PictureResult copied =
        copyOriginal(run, source, tags.date,
                     imageJob(run, discFolder, entry.download->fileName, ImageFormat::Jpeg, nullptr, identity, "original"),
                     copyProblem);
    if (copied == PictureResult::Cancelled) return copied;
    if (copied == PictureResult::Failed) {
      problem = result == PictureResult::Damaged ? problem + "; " + copyProblem : copyProblem;
      return result == PictureResult::Damaged ? result : copied;
    }
  }
  return result;
}

PictureResult makePicture(AlbumRun& run, const PictureSource& source, const std::string& discFolder,
                          PictureEntry& entry, std::size_t number) {
  const fs::path folder = pathFromUtf8(run.made.pathOf(discFolder));
  ProgressDisplay& display = run.display;
  FileProgress progress(display, number, fileName(source.name));
  DecodeJob job(run.plugin, run.recogniser, source, run.memory);
  auto fail = [&](const std::string& why) {
    entry.problem = why;
    display.printLine(stderr, "kelp: " + source.name + ": " + why);
    return PictureResult::Failed;
  };
  const bool recognised = job.recognise();
  if (!job.notice().empty()) display.printLine(stderr, "kelp: " + source.name + ": " + job.notice());
  if (!recognised && job.problem().kind == ProblemKind::Cancelled) return PictureResult::Cancelled;
  if (!recognised) return fail(job.problem().text);
  if (job.recognition().kind == PictureKind::Overview)
    return fail("an overview file of " + std::to_string(job.recognition().overviewPictures) +
                " small pictures, not a picture of its own");
  if (!job.chooseLevel(ResolutionWish{}, false)) return fail(job.problem().text);
  const PictureFacts facts = readPictureFacts(source, job.input());
  describeFacts(facts, entry);
  describeLevels(run.options, *job.info(), entry);
  const PictureTags tags = tagsForPicture(source, facts);
  std::string problem;
  PictureResult result = writePictureFiles(run, job, source, tags, discFolder, entry, progress, problem);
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
  return job.notice().empty() ? PictureResult::Done : PictureResult::Failed;
}

// A page, the stylesheet or the script of an album made before its folder
// kept a record of kelp's files: told by the mark near its start.
bool isAlbumFile(const std::string& path) {
  return fileStartHolds(path, album::generatorMark) || fileStartHolds(path, album::assetMark, std::strlen(album::assetMark));
}

// A page, the stylesheet or the script: made anew every run, but a file of
// that name that this command did not make is kept unless --overwrite.
bool writePage(const Options& options, MadeFiles& made, const std::string& name, const std::string& text) {
  const InputIdentities noInputs;
  WriteOutcome written = writeRemadeFile(made, name, std::vector<std::uint8_t>(text.begin(), text.end()),
                                         writePolicyFor(options, noInputs, {}), &isAlbumFile);
  if (written.status == WriteStatus::Written) return true;
  if (written.status != WriteStatus::Cancelled) {
    const std::string path = made.pathOf(name);
    printError(written.status == WriteStatus::Skipped ? path + ": not a page of a kelp album, kept (--overwrite replaces it)"
                                                      : path + ": cannot be written (" + written.reason + ")");
  }
  return false;
}

// The shared files and every page, the pages of the pictures on up to `jobs`
// threads; false when one of them could not be written.
bool writePages(const Options& options, MadeFiles& made, const AlbumModel& model) {
  const album::AlbumLinks links = album::albumLinks(model);
  const std::vector<album::PicturePlace>& places = links.order;
  std::atomic<bool> written{true};
  forEachFile(places.size() + 2, options.jobs, [&](std::size_t i) {
    bool ok = true;
    if (i == 0) {
      ok = writePage(options, made, album::stylesheetName, album::albumStylesheet());
    } else if (i == 1) {
      ok = writePage(options, made, album::scriptName, album::albumScript());
    } else {
      const album::PicturePlace place = places[i - 2];
      const DiscEntry& disc = model.discs[place.disc];
      ok = writePage(options, made, disc.folder + "/" + disc.pictures[place.picture].stem + ".html",
                     album::renderPicturePage(model, links, place));
    }
    if (!ok) written = false;
  });
  if (interruptRequested()) return false;
  // The index last: a run stopped on the way leaves the earlier one whole.
  return writePage(options, made, album::indexPageName, album::renderIndexPage(model)) && written.load();
}

std::string countText(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The downloads a disc's page offers, as members of a zip: under the disc's
// folder, so that the zip unpacks into one folder.
std::vector<ZipMember> downloadMembers(const MadeFiles& made, const DiscEntry& disc, std::string& makers) {
  std::vector<ZipMember> members;
  for (const PictureEntry& picture : disc.pictures) {
    if (!picture.download || !picture.problem.empty()) continue;
    const std::string name = disc.folder + "/" + picture.download->fileName;
    members.push_back({name, made.pathOf(name), picture.date});
    makers += picture.download->madeFrom + "\t" + name + "\n";
  }
  return members;
}

std::uint64_t fileBytes(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(pathFromUtf8(path), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// A zip of downloads as `name`: kept when the record says kelp made it from
// these very files, else written; one kelp did not make is kept and goes
// unlinked. False when it could not be written.
bool writeDownloadZip(const Options& options, const InputIdentities& inputs, MadeFiles& made, const std::string& name,
                      const std::vector<ZipMember>& members, const std::string& makers,
                      std::optional<album::ZipFile>& zip) {
  const std::string path = made.pathOf(name);
  const std::string maker = pictureMaker(members.size(), std::vector<std::uint8_t>(makers.begin(), makers.end()),
                                         "zip of downloads");
  const MadeFileAction action = madeFileAction(made, name, maker, options.overwrite);
  if (action == MadeFileAction::Refuse) {
    printError(path + " is not a file kelp made here, kept (--overwrite replaces it)");
    return false;
  }
  if (action != MadeFileAction::Keep) {
    WritePolicy policy = writePolicyFor(options, inputs, [&made, &name, &maker] { made.made(name, maker); });
    policy.overwrite = true;
    const WriteOutcome written = writeZip(path, members, policy);
    if (written.status != WriteStatus::Written) {
      if (written.status != WriteStatus::Cancelled) printError(path + ": cannot be written (" + written.reason + ")");
      return false;
    }
  }
  zip = album::ZipFile{name, members.size(), fileBytes(path)};
  return true;
}

// Each disc's downloads in a zip in its folder, and, for an album of several
// discs, all of them in one beside index.html. False when one could not be
// written.
bool writeDownloadZips(const Options& options, const InputIdentities& inputs, MadeFiles& made, AlbumModel& model) {
  bool written = true;
  std::vector<ZipMember> everything;
  std::string everyMaker;
  for (DiscEntry& disc : model.discs) {
    std::string makers;
    std::vector<ZipMember> members = downloadMembers(made, disc, makers);
    if (members.empty() || interruptRequested()) continue;
    written = writeDownloadZip(options, inputs, made, disc.folder + "/" + disc.folder + ".zip", members, makers, disc.zip) &&
              written;
    everything.insert(everything.end(), members.begin(), members.end());
    everyMaker += makers;
  }
  if (model.discs.size() > 1 && !everything.empty() && !interruptRequested())
    written = writeDownloadZip(options, inputs, made, albumZipName, everything, everyMaker, model.zip) && written;
  return written;
}

// Every file of this run's album by its name in the album's folder.
std::set<std::string> albumNames(const AlbumModel& model) {
  std::set<std::string> names{album::indexPageName, album::stylesheetName, album::scriptName, recordName};
  if (model.zip) names.insert(model.zip->name);
  for (const DiscEntry& disc : model.discs) {
    if (disc.zip) names.insert(disc.zip->name);
    for (const PictureEntry& picture : disc.pictures) {
      const std::string folder = disc.folder + "/";
      names.insert(folder + picture.stem + ".html");
      if (picture.thumbnail) names.insert(folder + picture.thumbnail->fileName);
      for (const ImageFile& source : picture.sources) names.insert(folder + source.fileName);
      if (picture.download) names.insert(folder + picture.download->fileName);
    }
  }
  return names;
}

// Whether the record's `name` is a file of kelp's own that can go: inside
// the album's folder by its name and by every folder on the way (no link
// leads out of it), a regular file, and a page only with its generator mark.
bool removable(const MadeFiles& made, const std::string& name) {
  if (!isSafeRelativeName(name)) return false;
  std::error_code error;
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (!fs::is_directory(fs::symlink_status(pathFromUtf8(made.pathOf(name.substr(0, slash))), error))) return false;
  const std::string path = made.pathOf(name);
  if (!fs::is_regular_file(fs::symlink_status(pathFromUtf8(path), error))) return false;
  const bool page = name.size() > 5 && asciiLowerCase(name.substr(name.size() - 5)) == ".html";
  return !page || fileStartHolds(path, album::generatorMark);
}

// The files kelp made for pictures no longer given (their pages, images,
// downloads, zips): nothing the record does not name as kelp's.
std::vector<std::string> filesNoLongerMade(const MadeFiles& made, const AlbumModel& model) {
  std::set<std::string> wantedKeys;
  for (const std::string& name : albumNames(model)) wantedKeys.insert(collisionKey(name));
  std::vector<std::string> names;
  for (const std::string& name : made.names())
    if (wantedKeys.count(collisionKey(name)) == 0 && removable(made, name)) names.push_back(name);
  return names;
}

// Removes them, and a disc's folder left empty with them; how many went.
std::size_t removeFiles(const MadeFiles& made, const std::vector<std::string>& names) {
  std::set<std::string> folders;
  std::size_t removed = 0;
  for (const std::string& name : names) {
    std::error_code error;
    if (!fs::remove(pathFromUtf8(made.pathOf(name)), error)) continue;
    ++removed;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) folders.insert(name.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    std::error_code error;
    const fs::path path = pathFromUtf8(made.pathOf(folder));
    if (fs::is_directory(fs::symlink_status(path, error)) && fs::is_empty(path, error)) fs::remove(path, error);
  }
  return removed;
}

// The entries of a disc's pictures, their file names plain and each used
// once in the disc's folder.
void nameEntries(const InputFiles& inputs, DiscPlan& plan) {
  FolderNames names;
  for (std::size_t i : plan.files) {
    const PictureSource& source = inputs.files[i];
    PictureEntry entry;
    // The last part of its name, whichever separator the name was given with.
    entry.fileName = source.name.substr(source.name.find_last_of("/\\") + 1);
    // Its page is STEM.html, its images STEM-WxH.jpg, its download STEM.EXT.
    entry.stem = names.tellApartSized(plainName(source.stem, "picture"));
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
  // What kelp made in the album's folder, and from which picture.
  MadeFiles made;
  std::string recordProblem;
  if (!made.read(*options.output, recordName, recordProblem)) {
    if (!options.overwrite) {
      printError(recordProblem + "; or choose another -o");
      return exitFailure;
    }
    // Replaced by a record of its own (a link there itself, never what it leads to).
    if (!made.save(recordProblem)) {
      printError(recordProblem);
      return exitFailure;
    }
  }
  if (!options.overwrite && made.standing(album::indexPageName, remadeFileMaker) == MadeFiles::Standing::NotKelps &&
      !isAlbumFile(indexPath)) {
    printError(indexPath + ": not the index of a kelp album, kept (--overwrite replaces it; or choose another -o)");
    return exitFailure;
  }
  InputFiles inputs = collectInputFiles(options.inputs);
  for (const Problem& problem : inputs.problems) printProblem(problem);
  std::optional<PictureRecogniser> recogniser = recogniserFor(plugin, options);
  if (!recogniser) return exitFailure;
  std::vector<DiscPlan> discs = planDiscs(inputs);
  tellTitlesApart(discs);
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
    printError(cancelledBy() + ": " + std::to_string(places.size() - done.load()) + " of " +
               std::to_string(places.size()) + " pictures not done, the album's pages not made anew");
  };
  CancelReport cancelReport(printCancelled);
  const std::size_t workers = std::min<std::size_t>(places.size(), static_cast<std::size_t>(std::max(options.jobs, 1)));
  std::unique_ptr<MemoryBudget> budget = MemoryBudget::forThisProcess(workers);
  {
    ProgressDisplay display(ProgressDisplay::chooseMode(options.quiet), places.size());
    AlbumRun run{plugin, options, *recogniser, display, JobMemory{budget.get(), workers > 1}, inputIdentities, made};
    forEachFile(places.size(), options.jobs, [&](std::size_t i) {
      DiscPlan& plan = discs[places[i].first];
      PictureEntry& entry = plan.entry.pictures[places[i].second];
      const PictureSource& source = inputs.files[plan.files[places[i].second]];
      PictureResult result = PictureResult::Failed;
      try {
        result = makePicture(run, source, plan.entry.folder, entry, i + 1);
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
    model.title = options.albumTitle;
    model.slideshowSeconds = options.slideshowSeconds;
    for (DiscPlan& plan : discs) model.discs.push_back(std::move(plan.entry));
    if (!writeDownloadZips(options, inputIdentities, made, model)) {
      if (interruptRequested()) {
        printCancelled();
        return exitCancelled;
      }
      ++failed;
    }
    if (!writePages(options, made, model)) {
      if (interruptRequested()) return exitCancelled;
      ++failed;
    }
    // Only after a run that made every picture given: an input that could
    // not be read this time keeps what was made of it before.
    const std::vector<std::string> unwanted = filesNoLongerMade(made, model);
    std::size_t removed = 0;
    if (failed.load() == 0) removed = removeFiles(made, unwanted);
    else if (!unwanted.empty())
      display.printLine(stderr, "kelp: " + countText(unwanted.size(), "file", "files") +
                                    " of pictures no longer given kept, as this run did not make every picture given");
    if (!made.save(recordProblem)) {
      printError(recordProblem);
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
                                    std::to_string(run.imagesKept.load()) + " kept" +
                                    (removed > 0 ? ", " + std::to_string(removed) + " no longer given removed" : ""));
    }
  }
  return failed.load() > 0 ? exitFailure : exitSuccess;
}

}  // namespace host
