// The one printer of problems: "kelp: NAME: TEXT" on stderr, through the
// progress display while one is shown, so the line lands above it.
#pragma once

#include "host/display/progress_display.h"
#include "host/pipeline/decode_job.h"

#include <string>

namespace host {

void printProblem(const std::string& name, const Problem& problem);
// Through the picture's own progress, so that the line comes out in the
// pictures' order.
void printProblem(FileProgress& progress, const std::string& name, const Problem& problem);
// A notice about a picture that was read all the same ("read through 2 bad
// sectors ..."); nothing when `notice` is empty.
void printNotice(FileProgress& progress, const std::string& name, const std::string& notice);

}  // namespace host
