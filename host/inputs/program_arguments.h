// The program's arguments as UTF-8 strings. On Linux they are argv as the
// shell expanded it. On Windows the C run-time's argv is in the ANSI code
// page, which cannot spell every name, and the shell leaves wildcards to the
// program: there the arguments are read as wide characters and converted, and
// a file name with * or ? in its last part stands for the files it matches.
#pragma once

#include <string>
#include <vector>

namespace host {

// True for an argument that is a wildcard pattern which matched nothing: on
// Windows a name with * or ? in its last part that names no file (the
// program expands wildcards there and leaves such a pattern as it was). On
// Linux the shell has expanded them, and a name is only ever a name.
bool isUnmatchedWildcard(const std::string& argument);

#ifdef _WIN32
// wmain's argv, without the program's own name, wildcards expanded.
std::vector<std::string> programArguments(int argc, wchar_t** argv);

// The files and folders that `pattern` (* and ? in its last part only, as
// Windows programs take them) matches, with the pattern's folder part put in
// front as it was written, in natural order (IMG0003 before img0004 before
// IMG0010); the pattern itself when nothing
// matches, so that the user is told it names no file. An argument without
// wildcards is returned as it is.
std::vector<std::string> expandWildcards(const std::string& pattern);
#endif

}  // namespace host
