/*
 * Maps a plug-in result code to a short name, a message fragment and a problem kind through three
 * independent switches, so a newly added code takes each function's fallback until it gets its own
 * case there.
 */
#include "host/plugin/result_messages.h"

#include <cstdio>

namespace host {

std::string resultName(KelpResultCode result) {
  switch (result) {
    case KELP_RCOK: return "RCOK";
    case KELP_BADI: return "BADI";
    case KELP_MISS: return "MISS";
    case KELP_USRA: return "USRA";
    case KELP_OMEM: return "OMEM";
    case KELP_IERR: return "IERR";
    default: break;
  }
  // The longest text is "0x", eight digits and the terminator, 11 bytes; a code of 255 gives
  // "0x000000FF".
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
  return text;
}

std::string resultMessage(KelpResultCode result) {
  switch (result) {
    case KELP_RCOK: return "done";
    case KELP_MISS: return "cannot be opened";
    case KELP_BADI: return "is not a Photo CD picture or is damaged";
    case KELP_OMEM: return "out of memory";
    case KELP_IERR: return "could not be turned upright (out of memory)";
    case KELP_USRA: return "loading was cancelled";
    default: break;
  }
  // The six named codes have returned above, so resultName yields the hexadecimal form here.
  return "failed with the unknown result code " + resultName(result);
}

ProblemKind problemKindFor(KelpResultCode result) {
  switch (result) {
    case KELP_RCOK: return ProblemKind::None;
    case KELP_MISS: return ProblemKind::Unreadable;
    case KELP_BADI: return ProblemKind::Damaged;
    case KELP_OMEM: return ProblemKind::OutOfMemory;
    default: break;
  }
  // KELP_IERR lands here with KELP_USRA and unknown codes, although its message mentions memory;
  // only KELP_OMEM yields OutOfMemory.
  return ProblemKind::Refused;
}

}  // namespace host
