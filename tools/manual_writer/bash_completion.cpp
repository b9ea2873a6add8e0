#include "tools/manual_writer/bash_completion.h"

#include "tools/manual_writer/manual_text.h"

#include <set>
#include <string>
#include <vector>

namespace manual {

namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// What goes after the option: "path" (bash completes file names), "none"
// (a size or a number: nothing to offer), "choice WORD..." or "" for a switch.
std::string valueRule(const host::OptionSpec& option) {
  if (option.kind == host::ValueKind::Switch) return "";
  std::vector<std::string> values = valuesOffered(option);
  if (!values.empty()) return "choice " + joined(values);
  return option.kind == host::ValueKind::Text ? "path" : "none";
}

// Every spelling of an option that takes a value, for finding the command
// among the words before the cursor.
std::vector<std::string> spellingsTakingValues() {
  std::set<std::string> spellings;
  for (const host::OptionSpec& option : host::optionTable())
    if (option.kind != host::ValueKind::Switch)
      for (const std::string& spelling : spellingsOf(option)) spellings.insert(spelling);
  return {spellings.begin(), spellings.end()};
}

void writeCommandNamed(std::ostream& out) {
  out << "# The command a word calls, by its name or another name; nothing for none.\n"
         "_kelp_command_named() {\n"
         "  case $1 in\n";
  for (const host::CommandEntry& command : host::commandTable()) {
    std::string patterns = command.name;
    std::string others = command.otherNames;
    for (std::size_t at = 0; !others.empty() && at != std::string::npos;) {
      std::size_t space = others.find(' ', at);
      patterns += "|" + others.substr(at, space == std::string::npos ? space : space - at);
      at = space == std::string::npos ? space : space + 1;
    }
    out << "    " << patterns << ") echo " << command.name << " ;;\n";
  }
  out << "  esac\n"
         "}\n\n";
}

void writeOptionsOf(std::ostream& out) {
  std::set<std::string> every;
  out << "# The options a command takes (every option before the command is known).\n"
         "_kelp_options_of() {\n"
         "  case $1 in\n";
  for (const host::CommandEntry& command : host::commandTable()) {
    std::vector<std::string> spellings;
    for (const host::OptionSpec* option : optionsOf(command))
      for (const std::string& spelling : spellingsOf(*option)) {
        spellings.push_back(spelling);
        every.insert(spelling);
      }
    spellings.push_back("--help");  // kelp COMMAND --help: that command's usage
    out << "    " << command.name << ") echo \"" << joined(spellings) << "\" ;;\n";
  }
  out << "    \"\") echo \"" << joined({every.begin(), every.end()}) << " --help --version\" ;;\n"
         "  esac\n"
         "}\n\n";
}

void writeValueRule(std::ostream& out) {
  out << "# What follows an option of a command: path, none, choice WORD...\n"
         "_kelp_value_rule() {\n"
         "  case \"$1 $2\" in\n";
  std::set<std::string> ruledWithoutCommand;
  for (const host::OptionSpec& option : host::optionTable()) {
    std::string rule = valueRule(option);
    if (rule.empty()) continue;
    std::vector<std::string> patterns;
    for (const host::CommandEntry& command : host::commandTable())
      if (host::optionTakenBy(option, command.name))
        for (const std::string& spelling : spellingsOf(option)) patterns.push_back("\"" + std::string(command.name) + " " + spelling + "\"");
    // Before the command the first entry of a spelling stands for all.
    for (const std::string& spelling : spellingsOf(option))
      if (ruledWithoutCommand.insert(spelling).second) patterns.push_back("\" " + spelling + "\"");
    std::string alternatives;
    for (const std::string& pattern : patterns) alternatives += (alternatives.empty() ? "" : "|") + pattern;
    out << "    " << alternatives << ") echo \"" << rule << "\" ;;\n";
  }
  out << "  esac\n"
         "}\n\n";
}

void writeCompletionFunction(std::ostream& out) {
  std::vector<std::string> commands;
  for (const host::CommandEntry& command : host::commandTable()) commands.push_back(command.name);
  std::string valueOptions;
  for (const std::string& spelling : spellingsTakingValues())
    valueOptions += (valueOptions.empty() ? "" : "|") + spelling;

  out << "_kelp() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} option= command= word i\n"
         "  COMPREPLY=()\n"
         "  # The command: the first word that is neither an option nor an\n"
         "  # option's value (--name=value is three words to bash: name, =, value).\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case $word in\n"
         "      =) ((i++)) ;;\n"
         "      " << valueOptions << ")\n"
         "        if [ \"${COMP_WORDS[i+1]:-}\" != = ]; then ((i++)); fi ;;\n"
         "      -*) ;;\n"
         "      *) command=$(_kelp_command_named \"$word\"); break ;;\n"
         "    esac\n"
         "  done\n"
         "  # The option whose value is under the cursor, if any.\n"
         "  if [ \"$cur\" = = ]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD-1]}\n"
         "    cur=\n"
         "  elif [ \"$COMP_CWORD\" -ge 2 ] && [ \"${COMP_WORDS[COMP_CWORD-1]}\" = = ]; then\n"
         "    option=${COMP_WORDS[COMP_CWORD-2]}\n"
         "  elif [ \"$COMP_CWORD\" -ge 2 ]; then\n"
         "    case ${COMP_WORDS[COMP_CWORD-1]} in " << valueOptions << ") option=${COMP_WORDS[COMP_CWORD-1]} ;; esac\n"
         "  fi\n"
         "  if [ -n \"$option\" ]; then\n"
         "    local rule\n"
         "    rule=$(_kelp_value_rule \"$command\" \"$option\")\n"
         "    case $rule in\n"
         "      choice\\ *) COMPREPLY=($(compgen -W \"${rule#choice }\" -- \"$cur\")) ;;\n"
         "      none) compopt +o default +o bashdefault 2>/dev/null ;;\n"
         "    esac\n"
         "    return 0  # a path: bash completes the file name\n"
         "  fi\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$(_kelp_options_of \"$command\")\" -- \"$cur\"))\n"
         "  elif [ -z \"$command\" ]; then\n"
         "    COMPREPLY=($(compgen -W \"" << joined(commands) << "\" -- \"$cur\"))\n"
         "  elif [ \"$command\" = help ]; then\n"
         "    COMPREPLY=($(compgen -W \"" << joined(commands) << "\" -- \"$cur\"))\n"
         "  fi\n"
         "  # Anything else is a file or a folder, which bash completes itself.\n"
         "  return 0\n"
         "}\n\n"
         "complete -o bashdefault -o default -F _kelp kelp\n";
}

}  // namespace

void writeBashCompletion(std::ostream& out) {
  out << "# bash completion for kelp: made from kelp's command and option tables\n"
         "# when kelp is built; do not edit.\n\n";
  writeCommandNamed(out);
  writeOptionsOf(out);
  writeValueRule(out);
  writeCompletionFunction(out);
}

}  // namespace manual
