// What each result code of the plug-in means to the person at the keyboard.
#pragma once

#include "host/core/problem.h"
#include "kelp/host.h"

#include <string>

namespace host {

// The four letters of a result code, e.g. "BADI"; a hexadecimal number for a
// code that is none of the six.
std::string resultName(KelpResultCode result);
// A sentence fragment that follows the file name: "cannot be opened".
std::string resultMessage(KelpResultCode result);
// The kind of problem a result code other than RCOK is: MISS unreadable,
// BADI damaged, OMEM out of memory, the rest refused (USRA too: a load the
// host stopped is told apart by the host, which knows it asked).
ProblemKind problemKindFor(KelpResultCode result);

}  // namespace host
