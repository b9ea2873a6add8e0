// One picture from its source to the bitmaps the plug-in delivers, the same
// way for every command that decodes (convert, sheet, thumbnail, album): open
// the source, recognise it by the plug-in's signature, read its information,
// choose the level, then load under the run's memory budget; every way it
// can go wrong ends as one Problem. The caller may act between recognising
// and choosing (convert skips a picture whose output is there).
//
// With a budget, the bytes of a picture read into memory are admitted before
// they are read, and each load with what writing its bitmap holds; a job that
// has to wait for memory gives its bytes back meanwhile and reads them again
// once admitted. A load or a write that finds no memory beside other loads
// is done once more alone, and a level that fails as damaged gives way to the
// next lower one the picture holds.
//
//   DecodeJob job(plugin, recogniser, source, memory);
//   if (!job.recognise() || !job.chooseLevel(wish, wants32Bit) ||
//       !job.loadChosen(format, &progress, [&](bool lastTry) { return write(job.takePicture(), lastTry); }))
//     printProblem(job.problem());
#pragma once

#include "host/core/problem.h"
#include "host/inputs/picture_recognition.h"
#include "host/inputs/picture_source.h"
#include "host/output/image_output.h"
#include "host/pipeline/level_choice.h"
#include "host/pipeline/memory_budget.h"
#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace host {

// The memory a run's jobs are admitted by.
struct JobMemory {
  // None: the job's loads run as they come (one picture of a caller's own).
  MemoryBudget* budget = nullptr;
  // Other jobs may load beside this one (-j above 1): what found no memory
  // is then tried once more alone.
  bool othersMayRun = false;
};

// What the work done under an admission came to: finished (well or not, the
// caller knows), or out of memory, which the job then does once more alone.
enum class WorkEnd { Finished, OutOfMemory };

// One level's load.
struct LevelLoad {
  Picture picture;       // when problem is none
  int level = 0;         // the level delivered: the one asked, or the lower one a fallback delivered
  int damagedLevel = 0;  // the smallest level that failed as damaged when a lower one was delivered, else 0
  Problem problem;
};

class DecodeJob {
 public:
  DecodeJob(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const PictureSource& source,
            JobMemory memory = {});

  // Opens the source and recognises it; false with the problem.
  bool recognise();
  // Reads the picture's information (GetFileInfo) and chooses the level for
  // `wish`; an overview file's one picture is what the plug-in delivers
  // whatever is asked. False with the problem.
  bool chooseLevel(const ResolutionWish& wish, bool wants32Bit);
  // The memory the load of the chosen level holds, and the writing of its
  // bitmap as `format`; the same for `level` of a picture. Without the
  // picture's bytes, which whileAdmitted counts once for all its loads.
  std::uint64_t memoryNeed(ImageFormat format) const;
  std::uint64_t levelMemoryNeed(int level, ImageFormat format) const;

  // Runs `work` once `need` bytes are admitted (at once without a budget),
  // and once more alone with the whole budget when it ends out of memory
  // beside other loads; `work` is told whether its try is the last. False,
  // with the problem, when the job was cancelled while it waited, or its
  // bytes cannot be read again.
  bool whileAdmitted(std::uint64_t need, const std::function<WorkEnd(bool lastTry)>& work);
  // Loads `level` of a picture (after chooseLevel) by its size as delivered
  // and, with `fallBack`, while a load fails as damaged, the next lower level
  // it holds. Several loads of one job may run at once on different threads
  // inside one whileAdmitted.
  LevelLoad loadLevel(int level, bool fallBack, ProgressListener* listener) const;
  // Loads the chosen level, admitted with the writing of its bitmap as
  // `format`, falling back below a damaged level (host/pipeline/
  // level_fallback.h), tried alone when it finds no memory beside others;
  // then, while its memory is held, calls `use` (which takes the picture
  // and may end out of memory too). False with the problem when no
  // picture was loaded.
  bool loadChosen(ImageFormat format, ProgressListener* listener,
                  const std::function<WorkEnd(bool lastTry)>& use = {});
  // After loadChosen: the smallest level that failed as damaged when a lower
  // one was delivered, else 0.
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
  bool fail(ProblemKind kind, const std::string& text);
  // Opens the input; with `admitBytes` the bytes of a picture read into
  // memory are admitted first (reading_).
  bool openInput(bool admitBytes);
  // One load of `request` (the picture's `level`), falling back as loadLevel.
  LevelLoad loadRequest(const LoadRequest& request, int level, bool fallBack, ProgressListener* listener) const;

  const PluginLibrary& plugin_;
  const PictureRecogniser& recogniser_;
  const PictureSource& source_;
  const JobMemory memory_;
  // The bytes of a picture read into memory, from reading it to its load's
  // admission (which counts them with the load); given back after them.
  std::unique_ptr<MemoryBudget::Admission> reading_;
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

// The problem of a picture whose GetFileInfo or load the plug-in answered
// with `result`.
Problem refusedProblem(const std::string& subject, KelpResultCode result, const Recognition& recognition);

// "cancelled while it was being read" from the step a load was stopped in.
std::string cancelledText(LoadPhase phase);

}  // namespace host
