#include "host/inputs/program_arguments.h"

#ifdef _WIN32

#include "host/core/file_system.h"
#include "host/inputs/file_names.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace host {

namespace {

bool hasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Where the last part of a name starts: after its last separator or drive.
std::size_t lastPartStart(const std::string& name) {
  std::size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

bool isUnmatchedWildcard(const std::string& argument) {
  if (!hasWildcard(argument.substr(lastPartStart(argument)))) return false;
  std::error_code error;
  return !std::filesystem::exists(pathFromUtf8(argument), error);
}

std::vector<std::string> expandWildcards(const std::string& pattern) {
  std::size_t partStart = lastPartStart(pattern);
  // A wildcard among the folders is not one: Windows programs expand only
  // the last part, and the system would read it as a plain name.
  if (!hasWildcard(pattern.substr(partStart))) return {pattern};
  std::string folder = pattern.substr(0, partStart);
  std::vector<std::string> matches;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wideFromUtf8(pattern).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = utf8FromWide(found.cFileName);
      if (name != "." && name != "..") matches.push_back(folder + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (matches.empty()) return {pattern};
  std::sort(matches.begin(), matches.end(), naturalLess);
  return matches;
}

std::vector<std::string> programArguments(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = utf8FromWide(argv[i]);
    if (!argument.empty() && argument[0] != '-' && hasWildcard(argument)) {
      for (std::string& match : expandWildcards(argument)) arguments.push_back(std::move(match));
    } else {
      arguments.push_back(std::move(argument));
    }
  }
  return arguments;
}

}  // namespace host

#else

namespace host {

bool isUnmatchedWildcard(const std::string&) { return false; }

}  // namespace host

#endif
