// What one command line asks for: the command, its options and the files.
// Each field is filled by its entry of the option table
// (host/cli/option_table.h).
#pragma once

#include "host/output/image_output.h"
#include "host/output/output_plan.h"
#include "host/pipeline/level_choice.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

struct CommandEntry;

// What kelp album offers to take away of each picture: its largest stored
// level as an image, the original file, or nothing.
enum class AlbumDownload { Jpeg, Png, Tiff, Pcd, None };

// The output's part (the inputs, -o, --format, --overwrite) is what the
// output plan reads.
struct Options : OutputRequest {
  const CommandEntry* command = nullptr;  // from the command table; never null after parsing
  // For `help`: the command whose usage is asked for; null for all of them.
  const CommandEntry* helpTopic = nullptr;
  std::string pluginPath;  // empty: the plug-in beside the program
  bool quiet = false;
  bool json = false;
  bool details = false;  // kelp info: every field the picture's header records
  ResolutionWish resolution;
  int depth = 24;
  EncodeSettings encoding;  // --quality, --subsampling, --compression
  bool force = false;  // files the registered pattern refuses go to the plug-in all the same
  int jobs = 1;
  // kelp sheet
  int columns = 0;  // 0: as many as fit the pictures, up to six
  int tileWidth = 192;
  int tileHeight = 128;
  // kelp thumbnail: the longest side of the thumbnail
  int thumbnailSize = 128;
  // kelp album
  AlbumDownload download = AlbumDownload::Jpeg;
  int slideshowSeconds = 5;
  std::string albumTitle;  // empty: the album's own
};

}  // namespace host
