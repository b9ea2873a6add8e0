// bash completion for `kelp`, written from the command and option tables:
// the commands, each command's options, and the values of the options that
// have a short list of them; file names are left to bash itself.
#pragma once

#include <ostream>

namespace manual {

void writeBashCompletion(std::ostream& out);

}  // namespace manual
