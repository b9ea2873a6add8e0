/*
 * Holds the list of commands and the small adapters that give them all one signature, so that the
 * parser can hand Options to whichever entry it found. Most entries go through withPlugin, which
 * opens the plug-in, lends it to the command and releases it afterwards. Failures to open it or to
 * set up a recogniser are printed here, so callers only have to pass on a failing status.
 */
#include "host/cli/command_table.h"

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/core/console.h"

#include <cstdio>
#include <memory>

namespace host {

namespace {

int withPlugin(const Options& options, int (*run)(const PluginLibrary&, const Options&)) {
  // The plug-in is owned here and released on return, so `run` must keep no reference to it. On
  // failure openPluginFor has already printed the reason.
  std::unique_ptr<PluginLibrary> plugin = openPluginFor(options);
  return plugin ? run(*plugin, options) : exitFailure;
}

int showHelp(const Options& options) {
  writeText(stdout, usageText(options.helpTopic));
  return exitSuccess;
}

// The host's own line comes first, so that it is there even when the
// plug-in cannot be loaded.
int showVersion(const Options& options) {
  writeText(stdout, std::string("kelp ") + hostVersion + "\n");
  // runVersion takes no Options, so a lambda fits it to withPlugin; having no captures, it
  // converts to the plain function pointer needed.
  return withPlugin(options, [](const PluginLibrary& plugin, const Options&) { return runVersion(plugin); });
}

}  // namespace

std::unique_ptr<PluginLibrary> openPluginFor(const Options& options) {
  // An empty path can only mean that --plugin was not given, because checkOptionValue refuses an
  // empty text.
  std::string path = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
  std::string error;
  std::unique_ptr<PluginLibrary> plugin = PluginLibrary::open(path, error);
  if (!plugin) printError("cannot load the plug-in " + path + ": " + error);
  return plugin;
}

std::optional<PictureRecogniser> recogniserFor(const PluginLibrary& plugin, const Options& options) {
  std::string error;
  std::optional<PictureRecogniser> recogniser = PictureRecogniser::forPlugin(plugin, error, options.force);
  if (!recogniser) printError(error);
  return recogniser;
}

const std::vector<CommandEntry>& commandTable() {
  // Built once and never changed, so pointers to its entries stay valid and can be compared. The
  // first field is the word that the option table's command lists use. Extract runs without
  // withPlugin and so needs no plug-in.
  static const std::vector<CommandEntry> table = {
      {"formats", "", "formats", "the format that the plug-in registers", 0, 0, "",
       [](const Options& o) {
         return withPlugin(o, [](const PluginLibrary& plugin, const Options&) { return runFormats(plugin); });
       }},
      {"info", "", "info FILE|FOLDER...", "size, date, largest size and levels of each picture", 1,
       anyNumberOfInputs, "", [](const Options& o) { return withPlugin(o, runInfo); }},
      {"convert", "", "convert FILE|FOLDER...", "decode each picture and write it as an image", 1,
       anyNumberOfInputs, "", [](const Options& o) { return withPlugin(o, runConvert); }},
      {"sheet", "", "sheet FILE|FOLDER... -o SHEET", "a contact sheet of thumbnails with their names", 1,
       anyNumberOfInputs, "--output", [](const Options& o) { return withPlugin(o, runSheet); }},
      {"thumbnail", "", "thumbnail FILE OUT",
       "a thumbnail whose longest side is at most N (default\n128), for desktop file managers; OUT's extension\nchooses the format (PNG without one)",
       2, 2, "",
       [](const Options& o) { return withPlugin(o, runThumbnail); }},
      {"album", "", "album FILE|FOLDER|IMAGE... -o DIR",
       "a web album of one or many discs: DIR/index.html opens\nin any browser, from the file system", 1,
       anyNumberOfInputs, "--output", [](const Options& o) { return withPlugin(o, runAlbum); }},
      {"extract", "", "extract IMAGE...", "copy the PCD files of disc images out, byte for byte", 1,
       anyNumberOfInputs, "", runExtract},
      {"version", "--version", "--version", "the version of kelp and of its plug-in", 0, 0, "", showVersion},
      {"help", "-h --help", "help [COMMAND]", "this text, or the options of one command", 0, 1, "", showHelp},
  };
  return table;
}

const CommandEntry* commandNamed(const std::string& name) {
  for (const CommandEntry& entry : commandTable()) {
    if (name == entry.name) return &entry;
    const std::string others = std::string(" ") + entry.otherNames + " ";
    // Spaces around both strings make only whole words match: "-h" is found in " -h --help ", "-"
    // is not. The test for an empty name is needed because an entry without other names gives two
    // spaces, which an empty name would match.
    if (!name.empty() && others.find(" " + name + " ") != std::string::npos) return &entry;
  }
  return nullptr;
}

}  // namespace host
