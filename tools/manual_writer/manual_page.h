// The manual page kelp(1), written in roff from the command and option
// tables, so that it says what `kelp --help` says.
#pragma once

#include <ostream>
#include <string>

namespace manual {

void writeManualPage(std::ostream& out, const std::string& version);

}  // namespace manual
