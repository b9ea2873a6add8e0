/*
 * Carries one picture from its source to a loaded bitmap: the source is opened and recognised, a
 * level is turned into a load request, and the load runs inside a memory admission. The steps hand
 * results on through members, so recognise, chooseLevel and loadChosen must run in that order. An
 * overview file leaves info_ empty, which later switches off sizes by level and the fallback to
 * lower levels. A step that fails leaves its reason in problem_ and returns false.
 */
#include "host/pipeline/decode_job.h"

#include "host/core/interrupt.h"
#include "host/inputs/held_levels.h"
#include "host/output/parallel_strips.h"
#include "host/pipeline/bitmap_memory.h"
#include "host/pipeline/level_fallback.h"
#include "host/plugin/result_messages.h"

#include <algorithm>
#include <new>

namespace host {

namespace {

// A problem of `subject` from the outcome of a load.
Problem problemOf(const LoadOutcome& outcome, const std::string& subject, const Recognition& recognition) {
  // A load that still ended with KELP_RCOK is not cancelled, even if a stop was noted during it.
  if (outcome.result != KELP_RCOK && outcome.stoppedIn)
    return Problem{ProblemKind::Cancelled, subject, cancelledText(*outcome.stoppedIn)};
  // Tested before the result code, so a load that reports success still fails when it broke the
  // contract.
  if (!outcome.contractBreach.empty())
    return Problem{ProblemKind::ContractBreach, subject, "the plug-in broke the host contract: " + outcome.contractBreach};
  if (outcome.result != KELP_RCOK) return refusedProblem(subject, outcome.result, recognition);
  return Problem();
}

// A job stopped by Ctrl-C before anything of it began: the run's own report
// tells of it.
const Problem cancelledWhileWaiting{ProblemKind::Cancelled, "", ""};

}  // namespace

DecodeJob::DecodeJob(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const PictureSource& source,
                     JobMemory memory)
    : plugin_(plugin), recogniser_(recogniser), source_(source), memory_(memory) {}

bool DecodeJob::fail(ProblemKind kind, const std::string& text) {
  problem_ = Problem{kind, source_.name, text};
  return false;
}

bool DecodeJob::openInput(bool admitBytes) {
  // Only a picture read into memory holds bytes before its load.
  if (admitBytes && memory_.budget != nullptr && source_.path.empty() && source_.readSize > 0) {
    // Kept in a member because the admission must outlive this call: it covers the bytes until
    // whileAdmitted replaces it with the load's own.
    reading_ = std::make_unique<MemoryBudget::Admission>(*memory_.budget, source_.readSize, &interruptRequested,
                                                         &dropKeptBitmapBlock);
    if (!reading_->admitted()) {
      reading_.reset();
      problem_ = cancelledWhileWaiting;
      return false;
    }
  }
  std::string error;
  try {
    if (input_.open(source_, error)) return true;
  } catch (const std::bad_alloc&) {
    error = "cannot be read into memory (out of memory)";
  }
  return fail(ProblemKind::Unreadable, error);
}

bool DecodeJob::recognise() {
  if (!openInput(true)) return false;
  recognition_ = recogniser_.recognise(input_);
  if (recognition_.kind == PictureKind::Unreadable) return fail(ProblemKind::Unreadable, recognition_.problem);
  if (recognition_.kind == PictureKind::Stranger) return fail(ProblemKind::NotAPicture, recognition_.problem);
  return true;
}

bool DecodeJob::chooseLevel(const ResolutionWish& wish, bool wants32Bit) {
  choice_ = LevelChoice();
  if (recognition_.kind == PictureKind::Overview) {
    choice_.request.kind = LoadRequest::Kind::Base;
    const std::uint32_t count = recognition_.overviewPictures;
    note_ = count == 1 ? ", the one picture of an overview file"
                       : ", the first of the " + std::to_string(count) + " pictures of an overview file";
  } else {
    FileInfoOutcome read = readFileInfo(plugin_, input_);
    if (read.result != KELP_RCOK) {
      problem_ = refusedProblem(source_.name, read.result, recognition_);
      return false;
    }
    info_ = read.info;
    choice_ = host::chooseLevel(*info_, wish);
    if (choice_.level == FileInfo::interpolatedLevel) note_ = ", interpolated";
  }
  // Set last, because the assignment from host::chooseLevel replaces the whole request.
  choice_.request.wants32Bit = wants32Bit;
  return true;
}

std::uint64_t DecodeJob::memoryNeed(ImageFormat format) const {
  const LoadRequest& request = choice_.request;
  const std::uint64_t load =
      recognition_.kind == PictureKind::Overview
          ? loadMemoryNeed(overviewWidth, overviewHeight, request.wants32Bit, format)
          : sizedLoadMemoryNeed(info_ ? &*info_ : nullptr, request.width, request.height, request.wants32Bit, format);
  return load;
}

std::uint64_t DecodeJob::levelMemoryNeed(int level, ImageFormat format) const {
  if (!info_) return memoryNeed(format);
  // The level indexes the array unchecked, so callers must pass one that info_ holds.
  const ResolutionLevel& entry = info_->levels[static_cast<std::size_t>(level)];
  return loadMemoryNeed(entry.width, entry.height, choice_.request.wants32Bit, format);
}

bool DecodeJob::whileAdmitted(std::uint64_t need, const std::function<WorkEnd(bool lastTry)>& work) {
  if (memory_.budget == nullptr) {
    // There is no second round here, so the work's result is not looked at.
    work(true);
    return true;
  }
  MemoryBudget& budget = *memory_.budget;
  // The picture's bytes are held beside every load of it.
  const std::uint64_t held = need + input_.bytesHeld();
  // The first round asks for the load's own need, the second for at least the whole budget. With
  // 150 MB needed, 5 MB of picture bytes and a budget of 1000 MB, the rounds ask for 155 MB and
  // then 1000 MB. When no other jobs may run, the first round is already the last.
  for (bool alone : {false, true}) {
    const bool lastTry = alone || !memory_.othersMayRun;
    // The load's admission counts the bytes read for it.
    reading_.reset();
    bool bytesGivenBack = false;
    // A job that waits for memory holds none meanwhile: neither the bitmap
    // its thread kept nor the picture's bytes.
    auto giveBack = [&] {
      dropKeptBitmapBlock();
      if (input_.bytesHeld() == 0) return;
      input_.releaseBytes();
      bytesGivenBack = true;
    };
    // Lives for one round only: its destructor gives the memory back before the second round asks
    // for more.
    MemoryBudget::Admission admission(budget, alone ? std::max(held, budget.bytes()) : held, &interruptRequested,
                                      giveBack);
    if (!admission.admitted()) {
      problem_ = cancelledWhileWaiting;
      return false;
    }
    // Read again inside the load's admission, which counts them.
    if (bytesGivenBack && !openInput(false)) return false;
    WorkerCore core;
    // True means that the work ran, not that it succeeded: a last try that ends out of memory also
    // returns true.
    if (work(lastTry) == WorkEnd::Finished || lastTry) return true;
  }
  return true;
}

LevelLoad DecodeJob::loadRequest(const LoadRequest& request, int level, bool fallBack,
                                 ProgressListener* listener) const {
  LevelLoad load;
  if (info_ && fallBack) {
    FallbackLoad fallback = loadLargestThatDecodes(plugin_, input_, *info_, level, request, listener);
    // If levels 5 and 4 are damaged and 3 decodes, this is 4 and the level is 3. If nothing
    // decodes it stays 0 and the problem tells of the failure.
    load.damagedLevel = fallback.savedSmaller() ? fallback.damagedLevel : 0;
    load.level = fallback.level;
    load.problem = problemOf(fallback.outcome, source_.name, recognition_);
    load.picture = std::move(fallback.outcome.picture);
    return load;
  }
  LoadOutcome outcome = loadPicture(plugin_, input_, request, listener);
  load.level = level;
  load.problem = problemOf(outcome, source_.name, recognition_);
  load.picture = std::move(outcome.picture);
  return load;
}

// Writes no member, and returns everything in the LevelLoad, so that several threads can load at
// once.
LevelLoad DecodeJob::loadLevel(int level, bool fallBack, ProgressListener* listener) const {
  if (!info_) return loadRequest(choice_.request, choice_.level, false, listener);
  LoadRequest request = sizeRequestFor(*info_, level);
  // The request is built anew from the level's size, so the pixel depth chosen earlier has to be
  // carried over.
  request.wants32Bit = choice_.request.wants32Bit;
  return loadRequest(request, level, fallBack, listener);
}

bool DecodeJob::loadChosen(ImageFormat format, ProgressListener* listener,
                           const std::function<WorkEnd(bool lastTry)>& use) {
  bool loaded = false;
  const bool ran = whileAdmitted(memoryNeed(format), [&](bool lastTry) {
    // Cleared for each try, so a second try that fails does not inherit the first one's success.
    loaded = false;
    LevelLoad load = loadRequest(choice_.request, choice_.level, true, listener);
    problem_ = load.problem;
    if (problem_) return problem_.outOfMemory() && !lastTry ? WorkEnd::OutOfMemory : WorkEnd::Finished;
    picture_ = std::move(load.picture);
    deliveredLevel_ = load.level;
    damagedLevel_ = load.damagedLevel;
    loaded = true;
    // If `use` runs out of memory before the last try, the picture is loaded afresh, since `use`
    // may have taken it.
    return use ? use(lastTry) : WorkEnd::Finished;
  });
  // Both are needed: a first try may have loaded the picture before the wait for the second was
  // cancelled.
  return ran && loaded;
}

Problem refusedProblem(const std::string& subject, KelpResultCode result, const Recognition& recognition) {
  // A picture that ends before its first level fails as damaged, whether
  // GetFileInfo or the load said so: told as info tells it.
  if (result == KELP_BADI && !recognition.forced &&
      largestLevelHeld(recognition.fileSize, FileInfo::interpolatedLevel) == 0)
    return {ProblemKind::Damaged, subject, std::string("holds ") + noPictureDataText};
  return {problemKindFor(result), subject, resultMessage(result)};
}

std::string cancelledText(LoadPhase phase) {
  switch (phase) {
    case LoadPhase::Reading: return "cancelled while it was being read";
    case LoadPhase::ConvertingColours: return "cancelled while its colours were being converted";
    case LoadPhase::Writing:
    case LoadPhase::Other: break;
  }
  return "cancelled";
}

}  // namespace host
