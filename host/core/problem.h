// A failure as one value, from where it happens to the screen and the JSON:
// what kind it is (which decides the run's exit status and the status word
// of --json), what it is about and what went wrong, in the user's words.
// It is printed in one place (host/display/problem_printer.h).
#pragma once

#include <string>

namespace host {

enum class ProblemKind {
  None,
  Usage,           // the command line is at fault (exit 2)
  Unreadable,      // the source cannot be read (a file that cannot be opened, a disc's damage)
  NotAPicture,     // its first bytes do not match the plug-in's signature
  Damaged,         // the picture is damaged or cut short
  OutOfMemory,     // no memory for the load (one that may succeed alone)
  Refused,         // the plug-in failed it for another reason
  ContractBreach,  // the plug-in broke the host contract
  CannotWrite,     // an output cannot be written, a folder cannot be made
  Cancelled,       // Ctrl-C (or another signal) stopped it
};

struct Problem {
  ProblemKind kind = ProblemKind::None;
  // What it is about, as the user names it ("a.pcd", "disc.cue:
  // PHOTO_CD/IMAGES/IMG0001.PCD", an output's path); empty for the run.
  std::string subject;
  // What follows the subject: "is not a Photo CD picture (no PCD_IPI at byte
  // 2048)", "cancelled while it was being read".
  std::string text;

  explicit operator bool() const { return kind != ProblemKind::None; }
  bool outOfMemory() const { return kind == ProblemKind::OutOfMemory; }
};

// The word --json gives for a problem's kind: "ok", "usage", "unreadable",
// "not a picture", "damaged", "out of memory", "failed", "cannot write",
// "cancelled".
const char* statusWord(ProblemKind kind);

// The exit status a problem ends a command with: 2 for a usage error, 130
// (or 128 + the signal) when cancelled, else 1; 0 for none.
int exitStatusFor(const Problem& problem);

}  // namespace host
