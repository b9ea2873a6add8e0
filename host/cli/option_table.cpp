/*
 * Lists the options with their limits, help and the function that stores each one, and checks a
 * value's text before it is stored. The parser finds an entry by spelling and command, calls
 * checkOptionValue to turn the text into an OptionValue, and then passes that to the entry's store
 * function. The usage text is made from the same entries, so limits, choices and help change in
 * one place.
 */
#include "host/cli/option_table.h"

#include "host/core/ascii_text.h"

#include <cstdlib>

namespace host {

namespace {

constexpr int largestSide = 65535;
// The largest tile of a contact sheet, and the most columns.
constexpr int largestTile = 1024;
constexpr int mostColumns = 32;
// The largest freedesktop thumbnail is 1024 pixels.
constexpr int largestThumbnail = 1024;
constexpr int mostJobs = 64;
// The longest time an album's slideshow shows a picture, in seconds.
constexpr int longestSlide = 600;

std::optional<int> wholeNumber(const std::string& text, int lowest, int highest) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi below can't overflow.
  // Leading zeros count as digits: "007" is 7, but ten characters are refused whatever their
  // value.
  if (text.empty() || text.size() > 9) return std::nullopt;
  // Digits alone are accepted, which rules out signs, spaces and trailing text such as "4x" that
  // atoi would quietly ignore.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  int value = std::atoi(text.c_str());
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

Compression compressionNamed(const std::string& name) {
  if (name == "best") return Compression::Best;
  if (name == "default") return Compression::Default;
  // checkOptionValue lets through only the listed choices, so "fast" is what remains here. A
  // choice added to the table needs its own line above, or it would silently mean Fast.
  return Compression::Fast;
}

AlbumDownload albumDownloadNamed(const std::string& name) {
  if (name == "png") return AlbumDownload::Png;
  if (name == "tiff") return AlbumDownload::Tiff;
  if (name == "pcd") return AlbumDownload::Pcd;
  if (name == "none") return AlbumDownload::None;
  // Reached by "jpg", the one listed choice not tested above.
  return AlbumDownload::Jpeg;
}

std::string choiceList(const OptionSpec& option, const char* separator, const char* last) {
  std::string list;
  for (std::size_t i = 0; i < option.choices.size(); ++i) {
    // `last` goes before the final choice: ", " and " or " give "fast, default or best" in an
    // error, while "|" for both gives "fast|default|best" in the usage. A single choice gets no
    // separator.
    if (i > 0) list += i + 1 == option.choices.size() ? last : separator;
    list += option.choices[i];
  }
  return list;
}

}  // namespace

const std::vector<OptionSpec>& optionTable() {
  using K = ValueKind;
  // An option that means different things to different commands has one entry for each, and no
  // command may stand in two entries of the same spelling, since the parser takes the first that
  // fits. Entries of one spelling must also agree on whether they take a value. A store function
  // may read only the OptionValue fields that its kind fills: text for Text and Choice, number for
  // WholeNumber, width and height for Size.
  static const std::vector<OptionSpec> table = {
      {"--plugin", "", "formats info convert sheet thumbnail album version", "PATH", K::Text, 0, 0, {}, "",
       "the plug-in to load (default: beside this program,\nelse ../lib/kelp/)",
       [](Options& o, const OptionValue& v) { o.pluginPath = v.text; }},
      {"--quiet", "-q", "formats info convert sheet extract thumbnail album", "", K::Switch, 0, 0, {}, "",
       "no progress display", [](Options& o, const OptionValue&) { o.quiet = true; }},
      {"--details", "", "info", "", K::Switch, 0, 0, {}, "", "with every field of each picture's header",
       [](Options& o, const OptionValue&) { o.details = true; }},
      {"--json", "", "info", "", K::Switch, 0, 0, {}, "", "as one JSON array, for scripts",
       [](Options& o, const OptionValue&) { o.json = true; }},
      {"--output", "-o", "convert", "OUT", K::Text, 0, 0, {}, "",
       "output folder (default: here), or the file for\none picture when OUT has an extension; -o -\n"
       "writes the one picture to standard output",
       [](Options& o, const OptionValue& v) { o.output = v.text; }},
      {"--output", "-o", "sheet", "SHEET", K::Text, 0, 0, {}, "",
       "the sheet's file, its format from its extension\n(png, jpg, tif or bmp); -o - writes it to standard output",
       [](Options& o, const OptionValue& v) { o.output = v.text; }},
      {"--output", "-o", "extract", "DIR", K::Text, 0, 0, {}, "", "output folder (default: here)",
       [](Options& o, const OptionValue& v) { o.output = v.text; }},
      {"--output", "-o", "album", "DIR", K::Text, 0, 0, {}, "", "the album's folder: DIR/index.html opens it",
       [](Options& o, const OptionValue& v) { o.output = v.text; }},
      {"--level", "", "convert", "N", K::WholeNumber, 1, 6, {}, "resolution",
       "Photo CD level 1-6 (192x128 ... 3072x2048, 6144x4096),\nor the largest level below it that a picture holds",
       [](Options& o, const OptionValue& v) {
         // Sets two fields and leaves the width and height alone. The "resolution" group keeps
         // --size and --thumb off the same command line, so neither can have filled them before.
         o.resolution.resolution = Resolution::Level;
         o.resolution.level = v.number;
       }},
      {"--size", "", "convert", "WxH", K::Size, 1, largestSide, {}, "resolution",
       "the smallest level at least that large, else the largest",
       [](Options& o, const OptionValue& v) {
         // Replaces the whole request, level included, where --level changes only its own two
         // fields.
         o.resolution = {Resolution::Size, 0, v.width, v.height};
       }},
      {"--thumb", "", "convert", "WxH", K::Size, 1, largestSide, {}, "resolution",
       "the level nearest that size\n(default: the largest level stored, up to 3072x2048)",
       [](Options& o, const OptionValue& v) {
         o.resolution = {Resolution::Thumbnail, 0, v.width, v.height};
       }},
      {"--size", "", "thumbnail", "N", K::WholeNumber, 16, largestThumbnail, {}, "",
       "the thumbnail's longest side at most N (default 128)",
       [](Options& o, const OptionValue& v) { o.thumbnailSize = v.number; }},
      {"--depth", "", "convert", "", K::Choice, 0, 0, {"24", "32"}, "",
       "bits per pixel asked of the plug-in (32 adds alpha)",
       [](Options& o, const OptionValue& v) { o.depth = v.text == "32" ? 32 : 24; }},
      {"--format", "", "convert", "", K::Choice, 0, 0, {"png", "jpg", "jpeg", "tif", "tiff", "bmp"}, "",
       "default: from the -o name, else png",
       [](Options& o, const OptionValue& v) { o.format = imageFormatNamed(v.text); }},
      {"--quality", "", "convert album", "Q", K::WholeNumber, 1, 100, {}, "", "JPEG quality 1-100 (default 92)",
       [](Options& o, const OptionValue& v) { o.encoding.jpegQuality = v.number; }},
      {"--subsampling", "", "convert album", "", K::Choice, 0, 0, {"444", "420"}, "",
       "JPEG colour resolution (default 444, full)",
       [](Options& o, const OptionValue& v) {
         // The text is exactly "444" or "420" by now, so the other branch can only mean 444.
         o.encoding.jpegSubsampling = v.text == "420" ? ChromaSubsampling::Half420 : ChromaSubsampling::None444;
       }},
      {"--compression", "", "convert sheet album", "", K::Choice, 0, 0, {"fast", "default", "best"}, "",
       "PNG and TIFF: fast (default) writes quickest,\nbest the smallest file",
       [](Options& o, const OptionValue& v) { o.encoding.compression = compressionNamed(v.text); }},
      {"--overwrite", "", "convert sheet extract album", "", K::Switch, 0, 0, {}, "",
       "replace existing output files (a symbolic link\nin their place is replaced, not the file it points to)",
       [](Options& o, const OptionValue&) { o.overwrite = true; }},
      {"--force", "", "info convert sheet thumbnail album", "", K::Switch, 0, 0, {}, "",
       "hand files that do not start as Photo CD pictures do\n(the registered pattern) to the plug-in all the same",
       [](Options& o, const OptionValue&) { o.force = true; }},
      {"--jobs", "-j", "convert sheet album", "N", K::WholeNumber, 1, mostJobs, {}, "", "work on N pictures at once",
       [](Options& o, const OptionValue& v) { o.jobs = v.number; }},
      {"--download", "", "album", "", K::Choice, 0, 0, {"jpg", "png", "tiff", "pcd", "none"}, "",
       "what each picture offers to take away: its largest\nstored level as JPEG (default; --quality,\n"
       "--subsampling and --compression as for convert), PNG\nor TIFF, the original file, or nothing",
       [](Options& o, const OptionValue& v) { o.download = albumDownloadNamed(v.text); }},
      {"--slideshow", "", "album", "SECONDS", K::WholeNumber, 1, longestSlide, {}, "",
       "how long the slideshow shows each picture (default 5)",
       [](Options& o, const OptionValue& v) { o.slideshowSeconds = v.number; }},
      {"--title", "", "album", "TEXT", K::Text, 0, 0, {}, "", "the album's title (default: the disc's, or \"Photo CD album\")",
       [](Options& o, const OptionValue& v) { o.albumTitle = v.text; }},
      {"--columns", "", "sheet", "N", K::WholeNumber, 1, mostColumns, {}, "", "pictures per row (default: up to 6)",
       [](Options& o, const OptionValue& v) { o.columns = v.number; }},
      {"--tile", "", "sheet", "WxH", K::Size, 16, largestTile, {}, "",
       "the box of each thumbnail (default 192x128)",
       [](Options& o, const OptionValue& v) {
         // Each side has been checked separately against 16 to 1024, so the box need not be
         // square.
         o.tileWidth = v.width;
         o.tileHeight = v.height;
       }},
  };
  return table;
}

bool optionTakenBy(const OptionSpec& option, const std::string& command) {
  // Spaces around the list and the name make only whole words match, so a command whose name is
  // part of another's can't take its options. `command` is the table name, "version" and not
  // "--version".
  const std::string commands = std::string(" ") + option.commands + " ";
  return !command.empty() && commands.find(" " + command + " ") != std::string::npos;
}

std::string valuePlaceholder(const OptionSpec& option) {
  // A choice shows its possible values in place of a placeholder, as in "24|32"; the other kinds
  // use the table's text, which is empty for a switch.
  if (option.kind == ValueKind::Choice) return choiceList(option, "|", "|");
  return option.placeholder;
}

std::string checkOptionValue(const OptionSpec& option, const std::string& spelling, const std::string& text,
                             OptionValue& value) {
  // The raw text is stored first for every kind, and a choice replaces it below with the table's
  // spelling. An empty result means success; after an error the caller must not use `value`, which
  // may be only partly filled.
  value.text = text;
  // Ends the range and choice messages with what was typed, while `spelling` starts them with the
  // form the user chose: "-j0" gives "-j takes N from 1 to 64, not '0'".
  const std::string given = ", not '" + text + "'";
  switch (option.kind) {
    case ValueKind::Switch: return "";
    case ValueKind::Text:
      // Catches "--title=" and an empty argument after the option, both of which reach this point
      // as a value that was given.
      if (text.empty()) return spelling + " needs a value";
      return "";
    case ValueKind::WholeNumber: {
      std::optional<int> number = wholeNumber(text, option.lowest, option.highest);
      if (!number)
        return spelling + " takes " + option.placeholder + " from " + std::to_string(option.lowest) + " to " +
               std::to_string(option.highest) + given;
      value.number = *number;
      return "";
    }
    case ValueKind::Size: {
      // The first x in either case divides the sides: "192x128" has it at index 3 and gives 192
      // and 128. In "192x128x2" the height would be "128x2", which wholeNumber refuses, and "x128"
      // fails on its empty width.
      std::size_t cross = text.find_first_of("xX");
      std::optional<int> width, height;
      if (cross != std::string::npos) {
        width = wholeNumber(text.substr(0, cross), option.lowest, option.highest);
        height = wholeNumber(text.substr(cross + 1), option.lowest, option.highest);
      }
      // Without an x neither side was ever set, so that case, a malformed number and one out of
      // range all share this message.
      if (!width || !height) {
        const std::string lowest = std::to_string(option.lowest), highest = std::to_string(option.highest);
        return spelling + " takes WIDTHxHEIGHT from " + lowest + "x" + lowest + " to " + highest + "x" + highest +
               given;
      }
      value.width = *width;
      value.height = *height;
      return "";
    }
    case ValueKind::Choice:
      // Letter case is ignored for what the user types, so "PNG" is accepted. Only the typed text
      // is lowered, so the choices in the table must be lower case themselves.
      for (const char* choice : option.choices)
        if (asciiLowerCase(text) == choice) {
          // Stores the table's spelling rather than the user's, because the store functions
          // compare exact text: "BEST" has to arrive as "best" for compressionNamed to find it.
          value.text = choice;
          return "";
        }
      return spelling + " is " + choiceList(option, ", ", " or ") + given;
  }
  // Each case above returns by itself, so this is reached only by a kind that has no case.
  return "";
}

}  // namespace host
