// The names of the files a run writes before they are complete:
// ".NAME.kelp-PID-N-A.tmp" beside NAME, hidden where a leading dot hides, and
// never a name the program writes as a picture. The process number in the
// name lets a later run tell the leftovers of a run that was killed (SIGKILL,
// a crash, a power cut) from the files of a run that is still writing.
#pragma once

#include <string>

namespace host::output {

// A fresh temporary name for `path`; `attempt` counts names already taken.
std::string temporaryNameBeside(const std::string& path, unsigned attempt);

// Removes the temporary files of `path` left by runs that have ended. A run
// that is still writing keeps its files. The folder is listed once per
// process, at the first file written there. Returns how many were removed.
int removeStaleTemporaries(const std::string& path);

// The process number recorded in `name` when it is one of `finalName`'s
// temporary names (both names without their folder), else -1.
long temporaryOwner(const std::string& name, const std::string& finalName);

}  // namespace host::output
