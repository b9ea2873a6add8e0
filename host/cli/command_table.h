// Every command of `kelp`, once: its name, how it is called, what it does,
// how many files it takes and the function that runs it. The command line is
// parsed against this table and the option table, and the usage text and the
// manual are made from both; a command is added here (and named in the
// option table's entries of the options it takes).
#pragma once

#include "host/commands/options.h"

#include <cstddef>
#include <vector>

namespace host {

struct CommandEntry {
  const char* name;        // "convert"
  const char* otherNames;  // the other spellings that call it, separated by spaces ("--version"); "" for none
  const char* synopsis;    // "convert FILE|FOLDER..."
  const char* summary;     // one line; a '\n' starts a continuation line
  std::size_t fewestInputs;
  std::size_t mostInputs;
  const char* requiredOption;  // the option it cannot run without ("--output"); "" for none
  // Runs the command and returns the program's exit status
  // (host/core/exit_status.h).
  int (*run)(const Options& options);
};

// Enough for any number of files.
constexpr std::size_t anyNumberOfInputs = static_cast<std::size_t>(-1);

// The commands in the order the usage text shows them.
const std::vector<CommandEntry>& commandTable();

// The command called `name` (its name or one of its other names), or null.
const CommandEntry* commandNamed(const std::string& name);

}  // namespace host
