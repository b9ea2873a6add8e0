// How the commands write their images: the options' overwrite, Ctrl-C
// stopping a write between its parts, and every temporary file watched, so
// that an end forced by Ctrl-C removes it and never a finished file.
#pragma once

#include "host/cli/command_line.h"
#include "host/output/image_output.h"

#include <functional>

namespace host {

// `whenWritten` runs as the file is finished, inside the step a forced end
// cannot split.
WritePolicy writePolicyFor(const Options& options, std::function<void()> whenWritten);

}  // namespace host
