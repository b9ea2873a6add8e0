// What an album shows: its discs in order, each with its pictures in order,
// and for each picture the image files written for it. The command fills it
// from the inputs and the plug-in's answers; album_pages.h turns it into
// pages. Every text here is plain text: the pages escape it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::album {

// An image file in a disc's folder, by its file name there.
struct ImageFile {
  std::string fileName;  // "IMG0001-768x512.jpg"
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The picture's largest stored level, offered to take away.
struct Download {
  std::string fileName;  // "IMG0001.jpg", or the original "IMG0001.PCD"
  std::string format;    // "JPEG", "PNG", "TIFF", "Photo CD"
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string madeFrom;  // what the folder's record says it is made from
};

// A zip of downloads, by its path under the album's folder.
struct ZipFile {
  std::string name;  // "HOLIDAY_98/HOLIDAY_98.zip", "album.zip"
  std::size_t pictures = 0;
  std::uint64_t bytes = 0;
};

// One line of a picture's information panel, for what the picture itself
// tells beyond what the album knows (film, scanner, ...).
struct InformationLine {
  std::string label;
  std::string value;
};

struct PictureEntry {
  std::string stem;      // "IMG0001": its page is IMG0001.html in its disc's folder
  std::string fileName;  // "IMG0001.PCD"
  // The picture's date, seconds since 1970-01-01 UTC, and where it comes
  // from ("the disc's directory record").
  std::optional<std::int64_t> date;
  std::string dateSource;
  // Why the picture cannot be shown; empty when it can. A picture with a
  // problem is shown as a labelled placeholder.
  std::string problem;
  // The largest stored level as delivered (upright).
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::string> levelsStored;  // "Base/16" ... "16Base"
  std::uint64_t fileSize = 0;
  std::optional<int> session;  // the disc session that recorded it
  std::optional<ImageFile> thumbnail;  // Base/16
  std::vector<ImageFile> sources;      // Base/4, Base, 4Base as held, smallest first
  std::optional<Download> download;
  std::vector<InformationLine> details;
};

struct DiscEntry {
  std::string folder;  // the folder under the album's, also the part of every link
  std::string title;   // the volume label, else the disc's or folder's name
  std::string origin;  // what was given: "holiday.cue", "cdrom"
  int sessions = 0;    // 0 when not known (a folder)
  std::vector<PictureEntry> pictures;
  std::optional<ZipFile> zip;  // the disc's downloads
};

struct AlbumModel {
  std::string title;  // as given (--title); empty for the album's own
  std::vector<DiscEntry> discs;
  int slideshowSeconds = 5;
  std::optional<ZipFile> zip;  // every disc's downloads, when there are several discs
};

// Where a picture stands in the album: disc and picture, counted from 0.
struct PicturePlace {
  std::size_t disc = 0;
  std::size_t picture = 0;
};

}  // namespace host::album
