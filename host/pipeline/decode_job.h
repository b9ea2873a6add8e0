// One picture from its source to the bitmap the plug-in delivers, the same
// way for every command that decodes (convert, sheet, thumbnail): open the
// source, recognise it by the plug-in's signature, read its information,
// choose the level, load it; every way it can go wrong ends as one Problem.
// The caller admits the load by the memory budget between choosing and
// loading (it holds the admission until the picture is written), and may
// act between recognising and choosing (convert skips a picture whose
// output is there).
//
//   DecodeJob job(plugin, recogniser, source);
//   if (!job.recognise() || !job.chooseLevel(wish, wants32Bit) || !job.load(&progress))
//     printProblem(source.name, job.problem());
//   Picture picture = job.takePicture();
#pragma once

#include "host/inputs/picture_recognition.h"
#include "host/inputs/picture_source.h"
#include "host/output/image_output.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

enum class ProblemKind {
  None,
  Unreadable,      // the source cannot be read (a file that cannot be opened, a disc's damage)
  NotAPicture,     // its first bytes do not match the plug-in's signature
  Refused,         // the plug-in answered with a result code other than RCOK
  ContractBreach,  // the plug-in broke the host contract
  Cancelled,       // Ctrl-C stopped the load
};

struct Problem {
  ProblemKind kind = ProblemKind::None;
  // What follows the picture's name: "is not a Photo CD picture (no PCD_IPI
  // at byte 2048)", "cancelled while it was being read".
  std::string text;
  KelpResultCode result = KELP_RCOK;  // for Refused

  explicit operator bool() const { return kind != ProblemKind::None; }
  // The plug-in found no memory for the load (one that may succeed alone).
  bool outOfMemory() const { return kind == ProblemKind::Refused && result == KELP_OMEM; }
};

class DecodeJob {
 public:
  DecodeJob(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const PictureSource& source);

  // Opens the source and recognises it; false with the problem.
  bool recognise();
  // Reads the picture's information (GetFileInfo) and chooses the level for
  // `wish`; an overview file's one picture is what the plug-in delivers
  // whatever is asked. False with the problem.
  bool chooseLevel(const ResolutionWish& wish, bool wants32Bit);
  // The memory the load holds, and the writing of its bitmap as `format`.
  std::uint64_t memoryNeed(ImageFormat format) const;
  // Loads the chosen level; false with the problem. May be called again (a
  // load that found no memory beside others, tried alone).
  bool load(ProgressListener* listener);
  // Loads the chosen level and, while a load fails as damaged, the next
  // lower level the picture holds (host/pipeline/level_fallback.h).
  bool loadLargestThatDecodes(ProgressListener* listener);
  // After loadLargestThatDecodes: the smallest level that failed as damaged
  // when a lower one was delivered, else 0.
  int damagedLevel() const { return damagedLevel_; }
  // The level of the picture delivered: the one chosen, or the lower one a
  // fallback delivered (0 for an overview file).
  int deliveredLevel() const { return deliveredLevel_; }
  // What GetFileInfo told of the picture (nothing for an overview file).
  const std::optional<FileInfo>& info() const { return info_; }

  const Problem& problem() const { return problem_; }
  // What reading the source noticed though it read it ("read through 2 bad
  // sectors"); empty when nothing.
  const std::string& notice() const { return input_.notice(); }
  const Recognition& recognition() const { return recognition_; }
  // The picture as the plug-in is handed it, once recognise() has opened it
  // (for reading what its header records).
  const PluginInput& input() const { return input_; }
  // The level chosen, and whether the picture holds none as large as asked.
  const LevelChoice& choice() const { return choice_; }
  // ", interpolated" or ", the one picture of an overview file": what the
  // report of the picture adds to its size.
  const std::string& note() const { return note_; }
  Picture takePicture() { return std::move(picture_); }

 private:
  bool fail(ProblemKind kind, const std::string& text, KelpResultCode result = KELP_RCOK);
  // Takes the outcome of a load: the picture, or the problem.
  bool take(LoadOutcome& outcome);

  const PluginLibrary& plugin_;
  const PictureRecogniser& recogniser_;
  const PictureSource& source_;
  PluginInput input_;
  Recognition recognition_;
  std::optional<FileInfo> info_;
  LevelChoice choice_;
  std::string note_;
  Picture picture_;
  int damagedLevel_ = 0;
  int deliveredLevel_ = 0;
  Problem problem_;
};

// "cancelled while it was being read" from the step a load was stopped in.
std::string cancelledText(LoadPhase phase);

}  // namespace host
