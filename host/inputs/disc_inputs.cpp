/*
 * Turns a disc image argument into entries of an InputFiles: one DiscSummary, and a PictureSource
 * for each picture on the image. addDiscImage fills both from the opened image without reading
 * picture data; each source carries a closure that reads its file when called. That closure words
 * any damage through badSectorNotice, so a read can succeed and still leave a message.
 */
#include "host/inputs/disc_inputs.h"

#include "host/core/ascii_text.h"
#include "host/core/file_system.h"
#include "host/inputs/file_names.h"

#include <system_error>

namespace host {

namespace fs = std::filesystem;

namespace {

// The session whose sectors hold the file: the last one starting at or
// before its first sector.
int sessionHolding(const disc::DiscImage& image, std::uint32_t extent) {
  // Stays 1 when no start lies at or before the extent. With starts 0 and 11000, extent 12000
  // gives session 2 and extent 500 gives session 1.
  int session = 1;
  const std::vector<std::int64_t>& starts = image.sessionStarts();
  for (std::size_t i = 0; i < starts.size(); ++i)
    if (starts[i] <= static_cast<std::int64_t>(extent)) session = static_cast<int>(i) + 1;
  return session;
}

}  // namespace

bool isDiscImageName(const std::string& argument) {
  std::string extension = asciiLowerCase(utf8FromPath(pathFromUtf8(argument).extension()));
  return extension == ".iso" || extension == ".bin" || extension == ".img" || extension == ".cue";
}

std::shared_ptr<const disc::DiscImage> openDiscImage(const std::string& argument, std::string& error) {
  return disc::DiscImage::open(pathFromUtf8(argument), error);
}

namespace {

// How much of a cut file is there, rounded down so that a file missing
// anything is never called whole: "93%", "less than 1%".
std::string heldShare(std::int64_t held, std::int64_t total) {
  // Integer division rounds down: 1999 of 2000 sectors gives 99, and 1 of 2000 gives 0, worded
  // below as "less than 1%".
  const std::int64_t percent = total > 0 ? held * 100 / total : 0;
  return percent == 0 ? "less than 1%" : std::to_string(percent) + "%";
}

}  // namespace

std::string badSectorNotice(const disc::SectorReport& report) {
  std::string notice;
  if (report.missingSectors > 0)
    notice = "the disc image ends before this file does (" +
             heldShare(report.heldSectors, report.heldSectors + report.missingSectors) + " of it is there and is read)";
  // Both kinds of damage can stand in one notice, joined by a comma; with neither, the notice
  // stays empty.
  if (report.badSectors > 0)
    notice += (notice.empty() ? "" : ", ") + std::string("read through damage in the disc image (") +
              disc::badSectorCount(report.badSectors) + ")";
  return notice.empty() ? notice : notice + ": the picture may show damage";
}

std::string partialFileName(const std::string& name) {
  // The last dot counts: "A.B.PCD" becomes "A.B-partial.PCD".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name + "-partial" : name.substr(0, dot) + "-partial" + name.substr(dot);
}

void addDiscImage(const std::string& argument, InputFiles& inputs) {
  std::string error;
  std::shared_ptr<const disc::DiscImage> image = openDiscImage(argument, error);
  if (!image) {
    inputs.problems.push_back({ProblemKind::Unreadable, argument, error});
    return;
  }
  inputs.anyFolder = true;
  // Damage is listed as a problem but does not keep the pictures from being added.
  for (const std::string& damage : image->damage())
    inputs.problems.push_back({ProblemKind::Damaged, argument, damage});
  DiscSummary summary;
  summary.image = argument;
  summary.name = fileStem(argument);
  summary.volumeLabel = image->volumeLabel();
  summary.sessions = image->sessionCount();
  summary.directorySession = image->directorySession();
  summary.framing = disc::framingName(image->framing());
  summary.notes = image->notes();
  for (const std::filesystem::path& file : image->files()) summary.files.push_back(utf8FromPath(file));
  // Taken before the loop below adds to inputs.files, so this disc's pictures are the pictureCount
  // entries from here on.
  summary.firstPicture = inputs.files.size();
  summary.pictureCount = image->pictures().size();
  inputs.discs.push_back(summary);
  for (const disc::DiscFile& file : image->pictures()) {
    PictureSource source;
    source.name = argument + ": " + file.path;
    // Cut as text: a disc's name is no path of this computer's.
    source.stem = file.name.substr(0, file.name.rfind('.'));
    source.nameFromOutside = true;
    source.date = file.date;
    source.session = sessionHolding(*image, file.extent);
    source.onDisc = PictureSource::DiscPlace{argument, summary.volumeLabel, file.path};
    source.readSize = file.size;
    // Capturing the shared pointer by value keeps the image alive for as long as the source may be
    // read, after this function has returned. On success the message is replaced by the notice, so
    // failure shows in the return value and not in a filled message.
    source.readBytes = [image, file](std::vector<std::uint8_t>& bytes, std::string& message) {
      disc::SectorReport report;
      if (!image->readFile(file, bytes, report, message)) return false;
      message = badSectorNotice(report);
      return true;
    };
    inputs.files.push_back(std::move(source));
  }
}

}  // namespace host
