/*
 * Turns entries of the command and option tables into the strings and lists that the writers
 * print. The functions keep no state of their own; optionsOf hands back pointers to table entries
 * rather than copies, so they hold only while those entries do.
 */
#include "tools/manual_writer/manual_text.h"

#include <algorithm>

namespace manual {

namespace {

// Longer ranges (quality, jobs) are typed, not picked from a list.
constexpr int mostNumbersOffered = 12;

}  // namespace

std::string oneLine(const char* text) {
  std::string joined = text;
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  return joined;
}

std::vector<std::string> spellingsOf(const host::OptionSpec& option) {
  std::vector<std::string> spellings;
  if (option.shortName[0] != '\0') spellings.push_back(option.shortName);
  spellings.push_back(option.name);
  return spellings;
}

std::vector<const host::OptionSpec*> optionsOf(const host::CommandEntry& command) {
  std::vector<const host::OptionSpec*> taken;
  for (const host::OptionSpec& option : host::optionTable())
    if (host::optionTakenBy(option, command.name)) taken.push_back(&option);
  return taken;
}

std::vector<std::string> valuesOffered(const host::OptionSpec& option) {
  std::vector<std::string> values;
  if (option.kind == host::ValueKind::Choice) {
    values.assign(option.choices.begin(), option.choices.end());
  } else if (option.kind == host::ValueKind::WholeNumber && option.highest - option.lowest < mostNumbersOffered) {
    // A difference below 12 means at most 12 numbers: 1 to 12 is listed in full, 1 to 13 not at
    // all.
    for (int number = option.lowest; number <= option.highest; ++number) values.push_back(std::to_string(number));
  }
  return values;
}

}  // namespace manual
