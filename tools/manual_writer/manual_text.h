// The words of the manual page and of bash completion, read from the command
// table and the option table, as the two writers need them.
#pragma once

#include "host/cli/command_table.h"
#include "host/cli/option_table.h"

#include <string>
#include <vector>

namespace manual {

// A help text of the tables with its continuation lines joined: "a\nb" -> "a b".
std::string oneLine(const char* text);

// Every spelling of the option: "-o", "--output".
std::vector<std::string> spellingsOf(const host::OptionSpec& option);

// The options `command` takes, in table order, one entry per table entry.
std::vector<const host::OptionSpec*> optionsOf(const host::CommandEntry& command);

// The values worth offering for the option: its choices, or each number of a
// short range (--level 1 to 6); empty when any text or a size goes there.
std::vector<std::string> valuesOffered(const host::OptionSpec& option);

}  // namespace manual
