// What one command line asks for: the command, its options and the files.
// Each field is filled by its entry of the option table
// (host/cli/option_table.h).
#pragma once

#include "host/output/image_output.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

struct CommandEntry;

// Which resolution `convert` asks for.
enum class Resolution {
  Largest,    // no option: the largest level the file stores
  Level,      // --level N
  Size,       // --size WxH: the smallest level at least that large
  Thumbnail,  // --thumb WxH: the level nearest that size
  LongestSide,  // kelp thumbnail --size N: the smallest level whose longest side reaches N (width)
};

struct ResolutionWish {
  Resolution resolution = Resolution::Largest;
  int level = 0;  // --level
  int width = 0;  // --size, --thumb
  int height = 0;
};

struct Options {
  const CommandEntry* command = nullptr;  // from the command table; never null after parsing
  // For `help`: the command whose usage is asked for; null for all of them.
  const CommandEntry* helpTopic = nullptr;
  std::vector<std::string> inputs;
  std::string pluginPath;  // empty: the plug-in beside the program
  bool quiet = false;
  bool json = false;
  bool details = false;  // kelp info: every field the picture's header records
  std::optional<std::string> output;
  ResolutionWish resolution;
  int depth = 24;
  std::optional<ImageFormat> format;
  EncodeSettings encoding;  // --quality, --subsampling, --compression
  bool overwrite = false;
  bool force = false;  // files the registered pattern refuses go to the plug-in all the same
  int jobs = 1;
  // kelp sheet
  int columns = 0;  // 0: as many as fit the pictures, up to six
  int tileWidth = 192;
  int tileHeight = 128;
  // kelp thumbnail: the longest side of the thumbnail
  int thumbnailSize = 128;
};

}  // namespace host
