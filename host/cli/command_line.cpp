/*
 * Turns the program's arguments into either a filled Options or one error message, and writes the
 * usage text from the same tables that parsing reads. Parsing makes two passes: findCommand
 * locates the command word first, because the command decides which options apply, then
 * parseCommandLine walks the arguments again, checks each option against its table entry and lets
 * that entry store the value. File counts and required options are checked last, once everything
 * given is known. The first error ends the work, and options are handed back only when there is
 * none. The usage functions share columns() for their layout.
 */
#include "host/cli/command_line.h"

#include "host/cli/option_table.h"
#include "host/core/exit_status.h"

#include <algorithm>

namespace host {

namespace {

constexpr const char* commandsGeneralNotes =
    "A folder stands for every .pcd file in it, in any letter case (a disc's\n"
    "PHOTO_CD/IMAGES folder, or a mounted disc's root), in natural order. A disc\n"
    "image (.iso, .bin, .img, .cue) stands for the pictures of every session on it.\n"
    "Ctrl-C cancels the loads under way.\n"
    "Every image is written to a temporary file beside its final name and renamed\n"
    "only when complete: a full disk or Ctrl-C leaves no partial file. An existing\n"
    "file is kept and its picture reported as skipped unless --overwrite is given,\n"
    "so a second run resumes; no output ever replaces one of the input files.\n";

std::string exitStatusLine() {
  // The colon doubles as the mark of an empty list: while the line still ends in it, an entry
  // follows a space, afterwards a comma. This relies on no meaning ending in a colon itself.
  std::string line = "Exit status:";
  for (const ExitStatusEntry& status : exitStatusTable)
    line += std::string(line.back() == ':' ? " " : ", ") + std::to_string(status.code) + " " + status.meaning;
  return line + ".\n";
}

}  // namespace

std::string calledAs(const CommandEntry& command) {
  std::string synopsis = command.synopsis;
  // Without a space find gives npos and the whole synopsis is kept, so "--version" stays as it is
  // while "help [COMMAND]" becomes "help".
  return synopsis.substr(0, synopsis.find(' '));
}

std::string usageNotes() { return commandsGeneralNotes; }

namespace {

bool isHelpRequest(const std::string& argument) { return argument == "-h" || argument == "--help"; }

// The entries spelled `spelling` (by name or short name).
std::vector<const OptionSpec*> optionsSpelled(const std::string& spelling) {
  std::vector<const OptionSpec*> found;
  // One spelling can have several entries, one per command: "-o" finds the four entries of
  // --output, "--size" finds two. The caller picks the one its command takes.
  for (const OptionSpec& option : optionTable())
    if (spelling == option.name || (option.shortName[0] != '\0' && spelling == option.shortName))
      found.push_back(&option);
  return found;
}

bool takesValue(const std::string& spelling) {
  std::vector<const OptionSpec*> found = optionsSpelled(spelling);
  // This is asked before the command is known, so any entry may answer. It works because entries
  // that share a spelling agree on taking a value, as both --size entries do. A new entry that
  // broke this would make findCommand step over the wrong argument.
  return std::any_of(found.begin(), found.end(), [](const OptionSpec* option) { return option->kind != ValueKind::Switch; });
}

// Splits "--name=value" and a short option's attached value ("-j4", "-oPATH")
// into the option's spelling and its value.
void splitOption(const std::string& argument, std::string& spelling, std::optional<std::string>& attached) {
  spelling = argument;
  attached.reset();
  // Only the first '=' splits, so "--title=a=b" gives "--title" and "a=b". "--title=" gives a
  // value that is empty but set, which keeps the parser from taking the next argument instead.
  std::size_t equals = argument.find('=');
  if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    spelling = argument.substr(0, equals);
    attached = argument.substr(equals + 1);
  } else if (argument.size() > 2 && argument[0] == '-' && argument[1] != '-' && takesValue(argument.substr(0, 2))) {
    // Only a letter that takes a value is split: "-j4" becomes "-j" and "4", while "-q4" stays
    // whole and is refused as an unknown option.
    spelling = argument.substr(0, 2);
    attached = argument.substr(2);
  }
}

// A lone "-" is too short to count and passes as a file or a value, as in "-o -". The terminator
// "--" does count, so callers test for it themselves.
bool looksLikeOption(const std::string& argument) { return argument.size() >= 2 && argument[0] == '-'; }

// Where the command stands: the first argument that is neither an option nor
// an option's value. Options may stand before it as well as after it.
// std::string::npos when there is none.
std::size_t findCommand(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The argument after "--" is the command even when it starts with '-'.
    if (argument == "--") return i + 1 < arguments.size() ? i + 1 : std::string::npos;
    if (argument == "--version" || isHelpRequest(argument)) continue;
    if (!looksLikeOption(argument)) return i;
    std::string spelling;
    std::optional<std::string> value;
    splitOption(argument, spelling, value);
    // Steps over a value that has its own argument: in "-j 4 convert a.pcd" the result is index 2,
    // not the 4. The loop in parseCommandLine must consume values the same way, or the two would
    // disagree on which argument is the command.
    if (!value && takesValue(spelling)) ++i;
  }
  return std::string::npos;
}

bool asksFor(const std::vector<std::string>& arguments, bool (*matches)(const std::string&)) {
  for (const std::string& argument : arguments) {
    // Everything after "--" is a name, so a file called "-h" can still be given there.
    if (argument == "--") return false;
    if (matches(argument)) return true;
  }
  return false;
}

// "--level, --size and --thumb": the options of `group` that `command` takes.
std::string groupNames(const std::string& group, const CommandEntry& command) {
  std::vector<std::string> names;
  for (const OptionSpec& option : optionTable())
    if (option.group == group && optionTakenBy(option, command.name)) names.push_back(option.name);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

std::string checkInputs(const Options& options, const std::vector<const OptionSpec*>& given) {
  const CommandEntry& command = *options.command;
  const std::size_t count = options.inputs.size();
  // Comes before the test for a fixed count, which would otherwise catch a command with limits 0
  // and 0 and speak of "0 names".
  if (command.mostInputs == 0 && count > 0) return calledAs(command) + " takes no files";
  // Thumbnail has the limits 2 and 2, so a single file gives "thumbnail takes 2 names: thumbnail
  // FILE OUT".
  if (command.fewestInputs == command.mostInputs && count != command.fewestInputs)
    return calledAs(command) + " takes " + std::to_string(command.fewestInputs) + " names: " + command.synopsis;
  if (count < command.fewestInputs) return calledAs(command) + " needs at least one file or folder";
  // anyNumberOfInputs is the largest std::size_t, so no count exceeds it; help, with its limit of
  // 1, can fail here.
  if (count > command.mostInputs) return calledAs(command) + " takes at most " + std::to_string(command.mostInputs);
  if (command.requiredOption[0] != '\0' &&
      std::none_of(given.begin(), given.end(),
                   [&](const OptionSpec* option) { return std::string(option->name) == command.requiredOption; })) {
    // Several entries are named --output, so the one this command takes supplies the placeholder:
    // "sheet needs -o SHEET", but "album needs -o DIR".
    for (const OptionSpec& option : optionTable())
      if (option.name == std::string(command.requiredOption) && optionTakenBy(option, command.name))
        return calledAs(command) + " needs " + (option.shortName[0] ? option.shortName : option.name) + " " +
               valuePlaceholder(option);
  }
  return "";
}

// `kelp help COMMAND` names its topic as a file.
std::string takeHelpTopic(Options& options) {
  // checkInputs has already limited help to one input, so inputs[0] is all there is to look up.
  // Without it the topic is left untouched.
  if (options.inputs.empty()) return "";
  options.helpTopic = commandNamed(options.inputs[0]);
  if (!options.helpTopic) return "unknown command '" + options.inputs[0] + "'";
  options.inputs.clear();
  return "";
}

ParsedCommandLine helpFor(const CommandEntry* topic) {
  ParsedCommandLine parsed;
  Options options;
  options.command = commandNamed("help");
  // Null stands for the usage of all commands. It results when no known command was named and also
  // for "kelp help --help", whereas "kelp help help" goes through takeHelpTopic and shows help's
  // own entry. Comparing addresses is enough because both pointers lead into the one static
  // command table.
  options.helpTopic = topic != nullptr && topic != options.command ? topic : nullptr;
  parsed.options = options;
  return parsed;
}

// The error of a command line that names no command: an option the table
// does not know, else that no command was given.
std::string withoutCommand(const std::vector<std::string>& arguments) {
  // Help and version requests are dealt with before this is called, so neither is reported as
  // unknown although the option table lists neither. "--jobs 4" gets through the loop and ends as
  // "no command given".
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    std::string spelling;
    std::optional<std::string> value;
    splitOption(argument, spelling, value);
    // What is no option here is an option's value: no command was found.
    if (looksLikeOption(argument) && optionsSpelled(spelling).empty()) return "unknown option '" + argument + "'";
  }
  return "no command given";
}

// Text laid out in two columns: `left` from column `indent`, then `right`
// from column 31 (on the next line when `left` is wider), its continuation
// lines aligned under it.
std::string columns(std::size_t indent, const std::string& left, const std::string& right) {
  constexpr std::size_t rightColumn = 31;
  std::string text(indent, ' ');
  text += left;
  std::size_t start = 0;
  bool first = true;
  // An empty `right` still makes one pass, so the row is completed in that case too. The loop
  // normally leaves by the break after the last line.
  while (start <= right.size()) {
    std::size_t end = right.find('\n', start);
    std::string line = right.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // At least one space must separate the columns, so `left` with its indent may fill 30
    // characters. "  formats" is 9 long and gets 22 spaces; "[--format png|jpg|jpeg|tif|tiff|bmp]"
    // with an indent of 7 is 43 long and sends its help to the next line.
    if (!first || text.size() + 1 > rightColumn) text += "\n" + std::string(rightColumn, ' ');
    else text += std::string(rightColumn - text.size(), ' ');
    text += line;
    first = false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The first line is built in place; later ones were added with their indent.
  return text + "\n";
}

std::string optionLine(const OptionSpec& option) {
  std::string left = "[";
  if (option.shortName[0] != '\0') left += std::string(option.shortName) + "|";
  left += option.name;
  std::string value = valuePlaceholder(option);
  // A switch has no placeholder and shows as "[-q|--quiet]", where a value gives "[-j|--jobs N]".
  if (!value.empty()) left += " " + value;
  return columns(7, left + "]", option.help);
}

std::string commandBlock(const CommandEntry& command) {
  std::string text = columns(2, command.synopsis, command.summary);
  for (const OptionSpec& option : optionTable())
    if (optionTakenBy(option, command.name)) text += optionLine(option);
  return text;
}

// The commands that take the option, as they are called: "formats, info, ...".
std::string commandsTaking(const OptionSpec& option) {
  std::string names;
  // Follows the order of the command table, not that of the option's own list. sharedOption looks
  // for the comma put in here, so the separator can't change alone.
  for (const CommandEntry& entry : commandTable())
    if (optionTakenBy(option, entry.name)) names += (names.empty() ? "" : ", ") + calledAs(entry);
  return names;
}

// An option that more than one command takes: the usage of all commands
// lists it once, under the options they share.
bool sharedOption(const OptionSpec& option) { return commandsTaking(option).find(',') != std::string::npos; }

// "-q" or "--plugin": how the usage names an option in passing.
std::string shortestSpelling(const OptionSpec& option) {
  return option.shortName[0] != '\0' ? option.shortName : option.name;
}

// A command in the usage of all commands: the options it alone takes, then
// the names of the shared ones it takes, wrapped under the options.
std::string commandBlockWithoutShared(const CommandEntry& command) {
  constexpr std::size_t width = 79;
  std::string text = columns(2, command.synopsis, command.summary);
  std::string names;
  for (const OptionSpec& option : optionTable()) {
    if (!optionTakenBy(option, command.name)) continue;
    // Sharing is judged per entry, not per spelling: each --output entry serves one command and is
    // therefore printed here in full.
    if (!sharedOption(option)) text += optionLine(option);
    else names += (names.empty() ? "" : ", ") + shortestSpelling(option);
  }
  if (names.empty()) return text;
  std::string line = "       and the shared";
  for (std::size_t start = 0; start < names.size();) {
    std::size_t end = names.find(", ", start);
    // The piece keeps its comma but not the space: from "-q, --force" come "-q," and "--force".
    // The comma thus stays at the end of a line when the next name wraps.
    std::string name = names.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.size() + 1 + name.size() > width) {
      text += line + "\n";
      line = "          ";
    }
    line += " " + name;
    start = end == std::string::npos ? names.size() : end + 2;
  }
  return text + line + "\n";
}

// The options more than one command takes, each once, with the commands
// that take it.
std::string sharedOptionsBlock() {
  std::string text = "Options of more than one command:\n";
  for (const OptionSpec& option : optionTable()) {
    if (!sharedOption(option)) continue;
    std::string left = "[";
    if (option.shortName[0] != '\0') left += std::string(option.shortName) + "|";
    left += option.name;
    std::string value = valuePlaceholder(option);
    if (!value.empty()) left += " " + value;
    // The commands go in as one more line of the help text, so columns() aligns them under it; for
    // --jobs that line is "(convert, sheet, album)".
    text += columns(7, left + "]", std::string(option.help) + "\n(" + commandsTaking(option) + ")");
  }
  return text;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  std::size_t commandAt = findCommand(arguments);
  const bool commandGiven = commandAt != std::string::npos;
  const CommandEntry* command = commandGiven ? commandNamed(arguments[commandAt]) : nullptr;
  // Help wins over every error, so "kelp convert --nosuch -h" still shows the options of convert.
  if (asksFor(arguments, isHelpRequest)) return helpFor(command);
  ParsedCommandLine parsed;
  // "--version" acts as the command only when no command word was found. commandAt then stays
  // npos, so the loop below skips no argument.
  if (!commandGiven && asksFor(arguments, [](const std::string& a) { return a == "--version"; }))
    command = commandNamed("--version");
  if (!commandGiven && !command) {
    parsed.error = withoutCommand(arguments);
    return parsed;
  }
  if (!command) {
    parsed.error = "unknown command '" + arguments[commandAt] + "'";
    return parsed;
  }
  Options options;
  options.command = command;
  std::vector<const OptionSpec*> given;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (i == commandAt) continue;
    if (optionsEnded || !looksLikeOption(argument)) {
      options.inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--version") {
      if (command != commandNamed("--version")) {
        parsed.error = "--version stands alone: kelp --version";
        return parsed;
      }
      continue;
    }
    std::string spelling;
    std::optional<std::string> value;
    splitOption(argument, spelling, value);
    std::vector<const OptionSpec*> spelled = optionsSpelled(spelling);
    if (spelled.empty()) {
      parsed.error = "unknown option '" + argument + "'";
      return parsed;
    }
    // Picks among entries of the same spelling: "--size" means a WxH box to convert and a single
    // number to thumbnail.
    auto taken = std::find_if(spelled.begin(), spelled.end(),
                              [&](const OptionSpec* option) { return optionTakenBy(*option, command->name); });
    if (taken == spelled.end()) {
      parsed.error = spelling + " does not apply to " + calledAs(*command);
      return parsed;
    }
    const OptionSpec& option = **taken;
    if (option.kind != ValueKind::Switch && !value) {
      if (i + 1 >= arguments.size()) {
        parsed.error = spelling + " needs a value";
        return parsed;
      }
      // The next argument is taken whatever it looks like, which is what lets "-o -" through.
      // Advancing i keeps the loop from reading it again as a file or an option.
      value = arguments[++i];
    } else if (option.kind == ValueKind::Switch && value) {
      parsed.error = spelling + " takes no value";
      return parsed;
    }
    // The entry itself may be the earlier one, so giving --level twice is refused as well. An
    // option without a group may be repeated and its last value stands: "-j2 -j4" leaves 4.
    if (option.group[0] != '\0' && std::any_of(given.begin(), given.end(), [&](const OptionSpec* earlier) {
          return std::string(earlier->group) == option.group;
        })) {
      parsed.error = "give only one of " + groupNames(option.group, *command);
      return parsed;
    }
    OptionValue checked;
    parsed.error = checkOptionValue(option, spelling, value.value_or(""), checked);
    if (!parsed.error.empty()) return parsed;
    // The store functions do no checking of their own, so this must follow checkOptionValue.
    option.store(options, checked);
    given.push_back(&option);
  }
  // The count is checked before takeHelpTopic, which reads just the first input and then clears
  // them all.
  parsed.error = checkInputs(options, given);
  if (parsed.error.empty() && command == commandNamed("help")) parsed.error = takeHelpTopic(options);
  if (parsed.error.empty()) parsed.options = options;
  return parsed;
}

std::string usageText(const CommandEntry* command) {
  // One command's usage explains every option it takes in full, shared ones included; the usage of
  // all commands only names those and explains them once at the end.
  if (command != nullptr)
    return "usage: kelp " + std::string(command->synopsis) + " [OPTIONS]\n\n" + commandBlock(*command) + "\n" +
           commandsGeneralNotes + exitStatusLine();
  std::string text =
      "usage: kelp COMMAND [OPTIONS] [FILE|FOLDER...]\n"
      "       (options may also stand before the command;\n"
      "        kelp COMMAND --help shows one command)\n"
      "\n"
      "Commands:\n";
  for (const CommandEntry& entry : commandTable()) text += commandBlockWithoutShared(entry);
  return text + "\n" + sharedOptionsBlock() + "\n" + commandsGeneralNotes + exitStatusLine();
}

}  // namespace host
