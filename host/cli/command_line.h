// The command line of `kelp`: a command, its options and the pictures.
#pragma once

#include "host/output/image_output.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

enum class Command { Formats, Info, Convert, Sheet, Extract, Thumbnail, Version, Help };

// Which resolution `convert` asks for.
enum class Resolution {
  Largest,    // no option: the largest level the file stores
  Level,      // --level N
  Size,       // --size WxH: the smallest level at least that large
  Thumbnail,  // --thumb WxH: the level nearest that size
};

struct Options {
  Command command = Command::Help;
  std::vector<std::string> inputs;
  std::string pluginPath;  // empty: the plug-in beside the program
  bool quiet = false;
  bool json = false;
  std::optional<std::string> output;
  Resolution resolution = Resolution::Largest;
  int level = 0;
  int width = 0;
  int height = 0;
  int depth = 24;
  std::optional<ImageFormat> format;
  EncodeSettings encoding;  // --quality, --subsampling, --compression
  bool overwrite = false;
  int jobs = 1;
  // kelp sheet
  int columns = 0;  // 0: as many as fit the pictures, up to six
  int tileWidth = 192;
  int tileHeight = 128;
  // kelp thumbnail: the longest side of the thumbnail
  int thumbnailSize = 128;
};

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the command line is valid
  std::string error;               // why it is not
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
std::string usageText();

constexpr int mostJobs = 64;

}  // namespace host
