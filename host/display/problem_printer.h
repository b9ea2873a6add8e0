// The one printer of problems: "kelp: SUBJECT: TEXT" ("kelp: TEXT" for a
// problem of the run), a usage error followed by the way to the help, on
// stderr through the progress display while one is shown, so the line lands
// above it. Every text goes out as one line, its control characters escaped.
#pragma once

#include "host/core/problem.h"
#include "host/display/progress_display.h"

#include <string>

namespace host {

// The line printed for `problem`, without "kelp: ".
std::string problemLine(const Problem& problem);

void printProblem(const Problem& problem);
// Through the picture's own progress, so that the line comes out in the
// pictures' order.
void printProblem(FileProgress& progress, const Problem& problem);
// A notice about a picture that was read all the same ("read through 2 bad
// sectors ..."); nothing when `notice` is empty.
void printNotice(FileProgress& progress, const std::string& name, const std::string& notice);

}  // namespace host
