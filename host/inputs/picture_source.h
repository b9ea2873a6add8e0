// One picture to work on, wherever it lives: a file of its own, handed to the
// plug-in by path, or bytes read into memory when the picture's turn comes
// (a picture inside a disc image, a file whose name the plug-in cannot be
// handed) and handed over as the context's memory block.
#pragma once

#include "host/plugin/plugin_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// Where its bytes are (the path, readBytes, heldBytes) is the plug-in
// input's part (host/plugin/plugin_input.h).
struct PictureSource : PictureBytes {
  // What the user is told: the path, or the disc image and the picture in it.
  std::string name;
  // The output's file name without its extension ("IMG0001").
  std::string stem;
  // The stem was read from a disc's directory, not from a file on this
  // computer: the output side checks that it can be a file name.
  bool nameFromOutside = false;
  // When the picture was made, in seconds since 1970-01-01 UTC, where that is
  // known apart from what the plug-in reads from a file by path (a disc's
  // directory record; the modification time of a file read into memory).
  std::optional<std::int64_t> date;
  // The session of its disc image that recorded it (1-based); unset for a
  // file of its own.
  std::optional<int> session;
  // For a picture on a disc image: the image as named, its volume label and
  // the picture's path on it; `date` is then the directory record's.
  struct DiscPlace {
    std::string image;
    std::string volumeLabel;
    std::string path;  // "PHOTO_CD/IMAGES/IMG0001.PCD"
  };
  std::optional<DiscPlace> onDisc;

  // A picture file on disk: named by its path, its stem the file's. A name
  // that the plug-in's path argument cannot carry (see pluginPathFor) is read
  // into memory instead.
  static PictureSource file(const std::string& path);
};

// When the picture was made: the date its source knows (a disc's directory
// record), else the modification time of its file.
std::optional<std::int64_t> pictureDate(const PictureSource& source);

// The picture's whole file, read from its path or through readBytes. False,
// with the reason, when it cannot be read.
bool readPictureFile(const PictureSource& source, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace host
