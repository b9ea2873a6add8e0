// Ctrl-C: the first one asks the running loads to stop (their progress
// callbacks answer "stop") and no further file is started; a second one ends
// the program at once.
#pragma once

namespace host {

void installInterruptHandler();
bool interruptRequested();

}  // namespace host
