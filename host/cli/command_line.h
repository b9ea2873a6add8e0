// The command line of `kelp`: a command, its options and the files, read
// against the command table and the option table.
#pragma once

#include "host/cli/command_table.h"
#include "host/commands/options.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the command line is valid
  std::string error;               // why it is not
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The usage of every command, or of `command` alone, with the options each
// takes.
std::string usageText(const CommandEntry* command = nullptr);

// How the user calls the command: "convert", "--version".
std::string calledAs(const CommandEntry& command);

// What `kelp --help` says after the commands about files, folders, disc
// images and what is written (the manual page's FILES AND FOLDERS).
std::string usageNotes();

}  // namespace host
