/*
 * Reduces a problem to a status word and an exit status by its kind alone, except that a cancelled
 * one takes its status from the recorded signal.
 */
#include "host/core/problem.h"

#include "host/core/exit_status.h"
#include "host/core/interrupt.h"

namespace host {

const char* statusWord(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::None: return "ok";
    case ProblemKind::Usage: return "usage";
    case ProblemKind::Unreadable: return "unreadable";
    case ProblemKind::NotAPicture: return "not a picture";
    case ProblemKind::Damaged: return "damaged";
    case ProblemKind::OutOfMemory: return "out of memory";
    // These two kinds share "failed".
    case ProblemKind::Refused:
    case ProblemKind::ContractBreach: break;
    case ProblemKind::CannotWrite: return "cannot write";
    case ProblemKind::Cancelled: return "cancelled";
  }
  return "failed";
}

int exitStatusFor(const Problem& problem) {
  switch (problem.kind) {
    case ProblemKind::None: return exitSuccess;
    case ProblemKind::Usage: return exitUsage;
    // After SIGTERM (15) this is 143; with no signal recorded it is exitCancelled.
    case ProblemKind::Cancelled: return cancelledStatus();
    // The remaining kinds all exit alike.
    default: break;
  }
  return exitFailure;
}

}  // namespace host
