// Every option of `kelp`, once: its names, the commands that take it, its
// value and how that value is checked, its help line, and where it goes in
// the Options record. Parsing, each command's usage text and the manual are
// made from this table, so an option is added here and nowhere else.
#pragma once

#include "host/commands/options.h"

#include <string>
#include <vector>

namespace host {

enum class ValueKind {
  Switch,       // no value: --quiet
  Text,         // any text but the empty one: --plugin PATH
  WholeNumber,  // lowest to highest: --level N
  Size,         // WIDTHxHEIGHT, each side lowest to highest: --tile WxH
  Choice,       // one of `choices`: --format png|jpg|...
};

// A value as checked, handed to the option's store.
struct OptionValue {
  std::string text;  // as given
  int number = 0;    // WholeNumber
  int width = 0;     // Size
  int height = 0;
};

struct OptionSpec {
  const char* name;       // "--output"
  const char* shortName;  // "-o", or "" for none
  // The commands that take it, by their names in the command table, separated
  // by spaces. One name may have an entry per group of commands where its
  // value or meaning differs (thumbnail's --size N, convert's --size WxH).
  const char* commands;
  const char* placeholder;  // "OUT", "N", "WxH"; "" for a switch and a choice
  ValueKind kind;
  int lowest;  // WholeNumber and Size
  int highest;
  std::vector<const char*> choices;  // Choice: every value accepted, in lower case (any case is taken)
  // Options of one group exclude each other ("resolution": --level, --size,
  // --thumb); "" for none.
  const char* group;
  // The help line; a '\n' starts a continuation line.
  const char* help;
  void (*store)(Options& options, const OptionValue& value);
};

const std::vector<OptionSpec>& optionTable();

// True when the option's `commands` name `command`.
bool optionTakenBy(const OptionSpec& option, const std::string& command);

// How the option's value is written in usage text: its placeholder, or its
// choices as "png|jpg|jpeg|tif|tiff|bmp"; "" for a switch.
std::string valuePlaceholder(const OptionSpec& option);

// Checks `text` as the option's value; an empty string when it is valid,
// else the complaint ("--level takes N from 1 to 6, not '9'"), with the
// option named as `spelling` (the way the user wrote it).
std::string checkOptionValue(const OptionSpec& option, const std::string& spelling, const std::string& text,
                             OptionValue& value);

}  // namespace host
