#include "tools/manual_writer/manual_page.h"

#include "host/cli/command_line.h"
#include "host/core/exit_status.h"
#include "tools/manual_writer/manual_text.h"

#include <set>
#include <string>
#include <vector>

namespace manual {

namespace {

// Text as roff prints it: a backslash as \e, a minus as \- (so that it is
// not taken for a hyphen that may break a line), and a line that would
// start with a control character guarded by \&.
std::string roff(const std::string& text) {
  std::string escaped;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) escaped += "\\&";
    if (c == '\\') escaped += "\\e";
    else if (c == '-') escaped += "\\-";
    else escaped += c;
    lineStart = c == '\n';
  }
  return escaped;
}

std::string bold(const std::string& text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(const std::string& text) { return "\\fI" + roff(text) + "\\fR"; }

// A help line of the tables as a sentence of the page: "Decode ... image."
std::string sentence(const char* text) {
  std::string line = oneLine(text);
  if (!line.empty() && line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
  return roff(line) + ".";
}

// "a, b or c"
std::string listed(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i)
    list += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  return list;
}

// "-o, --output OUT" with the names bold and the value in italics.
std::string optionHeading(const host::OptionSpec& option) {
  std::string heading;
  for (const std::string& spelling : spellingsOf(option)) heading += (heading.empty() ? "" : ", ") + bold(spelling);
  std::string value = host::valuePlaceholder(option);
  if (!value.empty()) heading += " " + italic(value);
  return heading;
}

// "convert FILE|FOLDER..." with the command bold, its arguments in italics.
std::string synopsisOf(const host::CommandEntry& command) {
  std::string synopsis = command.synopsis;
  std::size_t space = synopsis.find(' ');
  if (space == std::string::npos) return bold(synopsis);
  return bold(synopsis.substr(0, space)) + " " + italic(synopsis.substr(space + 1));
}

void writeHeader(std::ostream& out, const std::string& version) {
  out << ".\\\" The manual page of kelp, made from its command and option tables when\n"
         ".\\\" kelp is built; do not edit.\n"
         ".TH KELP 1 \"\" \"kelp "
      << version << "\" \"User Commands\"\n"
      << ".SH NAME\n"
         "kelp \\- convert Kodak Photo CD pictures, folders and disc images\n"
         ".SH SYNOPSIS\n"
         ".B kelp\n"
         ".I COMMAND\n"
         "[\\fIOPTIONS\\fR] [\\fIFILE\\fR|\\fIFOLDER\\fR|\\fIIMAGE\\fR...]\n"
         ".br\n"
         ".B kelp \\-\\-help\n"
         ".br\n"
         ".B kelp \\-\\-version\n"
         ".SH DESCRIPTION\n"
         ".B kelp\n"
         "reads Kodak Photo CD pictures (.pcd) at any resolution they hold, from files, folders,\n"
         "mounted discs and disc images, through its Photo CD plug-in (kelp.so beside the program,\n"
         "else ../lib/kelp/kelp.so), and writes them as PNG, JPEG, TIFF or BMP files.\n"
         "Options may stand before or after the command.\n";
}

void writeCommands(std::ostream& out) {
  out << ".SH COMMANDS\n";
  for (const host::CommandEntry& command : host::commandTable()) {
    out << ".TP\n" << synopsisOf(command) << "\n" << sentence(command.summary) << "\n";
    std::vector<const host::OptionSpec*> options = optionsOf(command);
    if (options.empty()) continue;
    std::vector<std::string> names;
    std::set<std::string> named;
    for (const host::OptionSpec* option : options)
      if (named.insert(option->name).second) names.push_back(bold(option->name));
    out << "Options: " << listed(names) << ".\n";
  }
}

void writeOptions(std::ostream& out) {
  out << ".SH OPTIONS\n";
  for (const host::OptionSpec& option : host::optionTable()) {
    out << ".TP\n" << optionHeading(option) << "\n";
    std::vector<std::string> commands;
    for (const host::CommandEntry& command : host::commandTable())
      if (host::optionTakenBy(option, command.name)) commands.push_back(bold(host::calledAs(command)));
    out << sentence(option.help) << " For " << listed(commands) << ".\n";
    if (option.group[0] != '\0') {
      std::vector<std::string> others;
      for (const host::OptionSpec& other : host::optionTable())
        if (&other != &option && std::string(other.group) == option.group) others.push_back(bold(other.name));
      out << "Not together with " << listed(others) << ".\n";
    }
  }
}

void writeFileRules(std::ostream& out) {
  out << ".SH FILES AND FOLDERS\n" << roff(host::usageNotes()) << "\n";
}

void writeExitStatus(std::ostream& out) {
  out << ".SH EXIT STATUS\n";
  for (const host::ExitStatusEntry& status : host::exitStatusTable)
    out << ".TP\n.B " << status.code << "\n" << sentence(status.meaning) << "\n";
}

void writeExamples(std::ostream& out) {
  struct Example {
    const char* command;
    const char* what;
  };
  const Example examples[] = {
      {"kelp info IMG0001.PCD", "the picture's size, date and the levels it holds"},
      {"kelp convert IMG0001.PCD -o holiday.jpg --level 4", "a 1536x1024 JPEG"},
      {"kelp convert /media/cdrom -o ~/photos/disc1 -j 4", "every picture of a mounted disc, four at a time"},
      {"kelp convert disc1.iso disc2.cue -o out", "two disc images into out/disc1 and out/disc2"},
      {"kelp sheet /media/cdrom -o index.png", "a contact sheet of the disc"},
      {"kelp extract holiday.cue -o pcd", "the disc image's PCD files, byte for byte"},
  };
  out << ".SH EXAMPLES\n";
  for (const Example& example : examples)
    out << ".TP\n.B " << roff(example.command) << "\n" << sentence(example.what) << "\n";
}

}  // namespace

void writeManualPage(std::ostream& out, const std::string& version) {
  writeHeader(out, version);
  writeCommands(out);
  writeOptions(out);
  writeFileRules(out);
  writeExitStatus(out);
  writeExamples(out);
}

}  // namespace manual
