// What each result code of the plug-in means to the person at the keyboard.
#pragma once

#include "kelp/host.h"

#include <string>

namespace host {

// The four letters of a result code, e.g. "BADI"; a hexadecimal number for a
// code that is none of the six.
std::string resultName(KelpResultCode result);
// A sentence fragment that follows the file name: "cannot be opened".
std::string resultMessage(KelpResultCode result);

}  // namespace host
