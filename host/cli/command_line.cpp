#include "host/cli/command_line.h"

#include <cstdlib>
#include <map>

namespace host {

namespace {

// Every option, the commands it belongs to and whether it takes a value.
struct OptionRule {
  bool takesValue;
  std::vector<Command> commands;
};

const std::map<std::string, OptionRule>& optionRules() {
  static const std::map<std::string, OptionRule> rules = {
      {"--plugin", {true, {Command::Formats, Command::Info, Command::Convert, Command::Sheet, Command::Thumbnail,
                           Command::Version}}},
      {"--quiet",
       {false, {Command::Formats, Command::Info, Command::Convert, Command::Sheet, Command::Extract, Command::Thumbnail}}},
      {"--json", {false, {Command::Info}}},
      {"-o", {true, {Command::Convert, Command::Sheet, Command::Extract}}},
      {"--level", {true, {Command::Convert}}},
      {"--size", {true, {Command::Convert, Command::Thumbnail}}},
      {"--thumb", {true, {Command::Convert}}},
      {"--depth", {true, {Command::Convert}}},
      {"--format", {true, {Command::Convert}}},
      {"--quality", {true, {Command::Convert}}},
      {"--subsampling", {true, {Command::Convert}}},
      {"--compression", {true, {Command::Convert, Command::Sheet}}},
      {"--overwrite", {false, {Command::Convert, Command::Sheet}}},
      {"-j", {true, {Command::Convert, Command::Sheet}}},
      {"--columns", {true, {Command::Sheet}}},
      {"--tile", {true, {Command::Sheet}}},
  };
  return rules;
}

const std::map<std::string, std::string>& optionAliases() {
  static const std::map<std::string, std::string> aliases = {{"--output", "-o"}, {"-q", "--quiet"}, {"--jobs", "-j"}};
  return aliases;
}

std::optional<Command> commandNamed(const std::string& name) {
  if (name == "formats") return Command::Formats;
  if (name == "info") return Command::Info;
  if (name == "convert") return Command::Convert;
  if (name == "sheet") return Command::Sheet;
  if (name == "extract") return Command::Extract;
  if (name == "thumbnail") return Command::Thumbnail;
  if (name == "version" || name == "--version") return Command::Version;
  if (name == "help" || name == "-h" || name == "--help") return Command::Help;
  return std::nullopt;
}

bool appliesTo(const OptionRule& rule, Command command) {
  for (Command allowed : rule.commands)
    if (allowed == command) return true;
  return false;
}

std::optional<int> wholeNumber(const std::string& text, int lowest, int highest) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int value = std::atoi(text.c_str());
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

// "WxH" with both sides from 1 to 65535.
bool parseSize(const std::string& text, int& width, int& height) {
  std::size_t cross = text.find_first_of("xX");
  if (cross == std::string::npos) return false;
  std::optional<int> w = wholeNumber(text.substr(0, cross), 1, 65535);
  std::optional<int> h = wholeNumber(text.substr(cross + 1), 1, 65535);
  if (!w || !h) return false;
  width = *w;
  height = *h;
  return true;
}

// The largest tile of a contact sheet, and the most columns.
constexpr int largestTile = 1024;
constexpr int mostColumns = 32;
// The largest freedesktop thumbnail is 1024 pixels.
constexpr int largestThumbnail = 1024;

// Stores one option's value; an empty text when it is valid.
std::string applyOption(const std::string& name, const std::string& value, Options& options, bool& resolutionGiven) {
  auto chooseResolution = [&](Resolution resolution) -> std::string {
    if (resolutionGiven) return "give only one of --level, --size and --thumb";
    resolutionGiven = true;
    options.resolution = resolution;
    return "";
  };
  if (name == "--plugin") {
    options.pluginPath = value;
  } else if (name == "--quiet") {
    options.quiet = true;
  } else if (name == "--json") {
    options.json = true;
  } else if (name == "-o") {
    if (value.empty()) return "-o needs a file or folder name";
    options.output = value;
  } else if (name == "--level") {
    std::optional<int> level = wholeNumber(value, 1, 6);
    if (!level) return "--level takes a Photo CD level from 1 to 6, not '" + value + "'";
    options.level = *level;
    return chooseResolution(Resolution::Level);
  } else if (name == "--size" && options.command == Command::Thumbnail) {
    std::optional<int> size = wholeNumber(value, 16, largestThumbnail);
    if (!size) return "--size takes the thumbnail's longest side, 16 to " + std::to_string(largestThumbnail);
    options.thumbnailSize = *size;
  } else if (name == "--columns") {
    std::optional<int> columns = wholeNumber(value, 1, mostColumns);
    if (!columns) return "--columns takes a number of columns, 1 to " + std::to_string(mostColumns);
    options.columns = *columns;
  } else if (name == "--tile") {
    if (!parseSize(value, options.tileWidth, options.tileHeight) || options.tileWidth < 16 ||
        options.tileHeight < 16 || options.tileWidth > largestTile || options.tileHeight > largestTile)
      return "--tile takes WIDTHxHEIGHT from 16x16 to " + std::to_string(largestTile) + "x" +
             std::to_string(largestTile) + ", not '" + value + "'";
  } else if (name == "--size" || name == "--thumb") {
    if (!parseSize(value, options.width, options.height))
      return name + " takes WIDTHxHEIGHT, e.g. 3072x2048, not '" + value + "'";
    return chooseResolution(name == "--size" ? Resolution::Size : Resolution::Thumbnail);
  } else if (name == "--depth") {
    if (value != "24" && value != "32") return "--depth is 24 or 32, not '" + value + "'";
    options.depth = value == "24" ? 24 : 32;
  } else if (name == "--format") {
    options.format = imageFormatNamed(value);
    if (!options.format) return "--format is png, jpg, tiff or bmp, not '" + value + "'";
  } else if (name == "--quality") {
    std::optional<int> quality = wholeNumber(value, 1, 100);
    if (!quality) return "--quality takes a JPEG quality from 1 to 100, not '" + value + "'";
    options.encoding.jpegQuality = *quality;
  } else if (name == "--subsampling") {
    if (value != "444" && value != "420") return "--subsampling is 444 or 420, not '" + value + "'";
    options.encoding.jpegSubsampling = value == "444" ? ChromaSubsampling::None444 : ChromaSubsampling::Half420;
  } else if (name == "--compression") {
    static const std::map<std::string, Compression> levels = {
        {"fast", Compression::Fast}, {"default", Compression::Default}, {"best", Compression::Best}};
    auto level = levels.find(value);
    if (level == levels.end()) return "--compression is fast, default or best, not '" + value + "'";
    options.encoding.compression = level->second;
  } else if (name == "--overwrite") {
    options.overwrite = true;
  } else if (name == "-j") {
    std::optional<int> jobs = wholeNumber(value, 1, mostJobs);
    if (!jobs) return "-j takes a number of files to convert at once, 1 to " + std::to_string(mostJobs);
    options.jobs = *jobs;
  }
  return "";
}

std::string commandName(Command command) {
  switch (command) {
    case Command::Formats: return "formats";
    case Command::Info: return "info";
    case Command::Convert: return "convert";
    case Command::Sheet: return "sheet";
    case Command::Extract: return "extract";
    case Command::Thumbnail: return "thumbnail";
    case Command::Version: return "--version";
    case Command::Help: return "help";
  }
  return "";
}

// Splits "--name=value" and "-jN" / "-oPATH" into name and value.
void splitOption(const std::string& argument, std::string& name, std::optional<std::string>& attached) {
  name = argument;
  attached.reset();
  std::size_t equals = argument.find('=');
  if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    name = argument.substr(0, equals);
    attached = argument.substr(equals + 1);
  } else if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-' &&
             (argument[1] == 'j' || argument[1] == 'o')) {
    name = argument.substr(0, 2);
    attached = argument.substr(2);
  }
  auto alias = optionAliases().find(name);
  if (alias != optionAliases().end()) name = alias->second;
}

std::string checkComplete(const Options& options) {
  if (options.command == Command::Help || options.command == Command::Formats || options.command == Command::Version) {
    if (!options.inputs.empty()) return commandName(options.command) + " takes no files";
    return "";
  }
  if (options.command == Command::Thumbnail) {
    if (options.inputs.size() != 2) return "thumbnail takes a picture and the PNG to write: thumbnail FILE OUT.png";
    return "";
  }
  if (options.inputs.empty()) return commandName(options.command) + " needs at least one file or folder";
  if (options.command == Command::Sheet && !options.output) return "sheet needs -o SHEET.png";
  return "";
}

// Where the command stands: the first argument that is neither an option nor
// an option's value. Options may stand before it as well as after it.
// std::string::npos when there is none.
std::size_t findCommand(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") return i + 1 < arguments.size() ? i + 1 : std::string::npos;
    if (argument == "--version" || argument == "-h" || argument == "--help") continue;
    if (argument.size() < 2 || argument[0] != '-') return i;
    std::string name;
    std::optional<std::string> value;
    splitOption(argument, name, value);
    auto rule = optionRules().find(name);
    if (rule != optionRules().end() && rule->second.takesValue && !value) ++i;
  }
  return std::string::npos;
}

bool asksFor(const std::vector<std::string>& arguments, std::initializer_list<const char*> names) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    for (const char* name : names)
      if (argument == name) return true;
  }
  return false;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  ParsedCommandLine parsed;
  Options options;
  if (asksFor(arguments, {"-h", "--help"})) {
    options.command = Command::Help;
    parsed.options = options;
    return parsed;
  }
  std::size_t commandAt = findCommand(arguments);
  const bool commandGiven = commandAt != std::string::npos;
  std::optional<Command> command;
  if (commandGiven) command = commandNamed(arguments[commandAt]);
  if (!commandGiven && asksFor(arguments, {"--version"})) command = Command::Version;
  if (!commandGiven && !command) {
    parsed.error = "no command given";
    for (const std::string& argument : arguments) {
      std::string name;
      std::optional<std::string> value;
      splitOption(argument, name, value);
      if (argument == "--") break;
      // What is no option here is an option's value: no command was found.
      if (argument.size() >= 2 && argument[0] == '-' && optionRules().count(name) == 0) {
        parsed.error = "unknown option '" + argument + "'";
        break;
      }
    }
    return parsed;
  }
  if (!command) {
    parsed.error = "unknown command '" + arguments[commandAt] + "'";
    return parsed;
  }
  options.command = *command;
  bool resolutionGiven = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i == commandAt) continue;
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--version") {
      if (options.command != Command::Version) {
        parsed.error = "--version stands alone: kelp --version";
        return parsed;
      }
      continue;
    }
    std::string name;
    std::optional<std::string> value;
    splitOption(argument, name, value);
    auto rule = optionRules().find(name);
    if (rule == optionRules().end()) {
      parsed.error = "unknown option '" + argument + "'";
      return parsed;
    }
    if (!appliesTo(rule->second, options.command)) {
      parsed.error = name + " does not apply to " + commandName(options.command);
      return parsed;
    }
    if (rule->second.takesValue && !value) {
      if (i + 1 >= arguments.size()) {
        parsed.error = name + " needs a value";
        return parsed;
      }
      value = arguments[++i];
    } else if (!rule->second.takesValue && value) {
      parsed.error = name + " takes no value";
      return parsed;
    }
    parsed.error = applyOption(name, value.value_or(""), options, resolutionGiven);
    if (!parsed.error.empty()) return parsed;
  }
  parsed.error = checkComplete(options);
  if (parsed.error.empty()) parsed.options = options;
  return parsed;
}

std::string usageText() {
  return "usage: kelp COMMAND [OPTIONS] [FILE|FOLDER...]\n"
         "       (options may also stand before the command)\n"
         "\n"
         "Commands:\n"
         "  formats                      the format that the plug-in registers\n"
         "  info FILE|FOLDER...          size, date, largest size and levels of each picture\n"
         "       [--json]                  as one JSON array, for scripts\n"
         "  convert FILE|FOLDER...       decode each picture and write it as an image\n"
         "       [-o OUT]                  output folder (default: here), or the file for\n"
         "                                 one picture when OUT has an extension; -o -\n"
         "                                 writes the one picture to standard output\n"
         "       [--level N]               Photo CD level 1-6 (192x128 ... 3072x2048, 6144x4096),\n"
         "                                 or the largest level below it that a picture holds\n"
         "       [--size WxH]              the smallest level at least that large, else the largest\n"
         "       [--thumb WxH]             the level nearest that size\n"
         "                                 (default: the largest level stored, up to 3072x2048)\n"
         "       [--depth 24|32]           bits per pixel asked of the plug-in (32 adds alpha)\n"
         "       [--format png|jpg|tiff|bmp]  default: from the -o name, else png\n"
         "       [--quality Q]             JPEG quality 1-100 (default 92)\n"
         "       [--subsampling 444|420]   JPEG colour resolution (default 444, full)\n"
         "       [--compression fast|default|best]\n"
         "                                 PNG and TIFF: fast (default) writes quickest,\n"
         "                                 best the smallest file\n"
         "       [--overwrite]             replace existing output files\n"
         "       [-j N]                    convert N files at once\n"
         "  sheet FILE|FOLDER... -o SHEET.png [-j N] [--overwrite]\n"
         "                               a contact sheet of thumbnails with their names\n"
         "       [--columns N]             pictures per row (default: up to 6)\n"
         "       [--tile WxH]              the box of each thumbnail (default 192x128)\n"
         "  thumbnail FILE OUT.png [--size N]\n"
         "                               a PNG thumbnail whose longest side is at most N\n"
         "                               (default 128), for desktop file managers\n"
         "  extract IMAGE... [-o DIR]    copy the PCD files of disc images out, byte for byte\n"
         "  --version                    the version of kelp and of its plug-in\n"
         "\n"
         "Options for every command:\n"
         "  --plugin PATH                the plug-in to load (default: beside this program,\n"
         "                               else ../lib/kelp/)\n"
         "  --quiet                      no progress display\n"
         "\n"
         "A folder stands for every .pcd file in it, in any letter case (a disc's\n"
         "PHOTO_CD/IMAGES folder, or a mounted disc's root), in natural order. A disc\n"
         "image (.iso, .bin, .img, .cue) stands for the pictures of every session on it.\n"
         "Ctrl-C cancels the loads under way.\n"
         "Every image is written to a temporary file beside its final name and renamed\n"
         "only when complete: a full disk or Ctrl-C leaves no partial file. An existing\n"
         "file is kept and its picture reported as skipped unless --overwrite is given,\n"
         "so a second run resumes; no output ever replaces one of the input files.\n"
         "Exit status: 0 all done, 1 a file failed, 2 bad arguments, 130 cancelled.\n";
}

}  // namespace host
