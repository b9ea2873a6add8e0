#include "host/pipeline/decode_job.h"

#include "host/inputs/held_levels.h"
#include "host/pipeline/level_fallback.h"
#include "host/pipeline/memory_budget.h"
#include "host/plugin/result_messages.h"

namespace host {

DecodeJob::DecodeJob(const PluginLibrary& plugin, const PictureRecogniser& recogniser, const PictureSource& source)
    : plugin_(plugin), recogniser_(recogniser), source_(source) {}

bool DecodeJob::fail(ProblemKind kind, const std::string& text) {
  problem_ = Problem{kind, source_.name, text};
  return false;
}

bool DecodeJob::refused(KelpResultCode result) {
  problem_ = refusedProblem(source_.name, result, recognition_);
  return false;
}

bool DecodeJob::recognise() {
  std::string error;
  if (!input_.open(source_, error)) return fail(ProblemKind::Unreadable, error);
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
    if (read.result != KELP_RCOK) return refused(read.result);
    info_ = read.info;
    choice_ = host::chooseLevel(*info_, wish);
    if (choice_.level == FileInfo::interpolatedLevel) note_ = ", interpolated";
  }
  choice_.request.wants32Bit = wants32Bit;
  return true;
}

std::uint64_t DecodeJob::memoryNeed(ImageFormat format) const {
  const LoadRequest& request = choice_.request;
  const std::uint64_t load =
      recognition_.kind == PictureKind::Overview
          ? loadMemoryNeed(overviewWidth, overviewHeight, request.wants32Bit, format)
          : sizedLoadMemoryNeed(info_ ? &*info_ : nullptr, request.width, request.height, request.wants32Bit, format);
  return load + input_.bytesHeld();
}

bool DecodeJob::load(ProgressListener* listener) {
  LoadOutcome outcome = loadPicture(plugin_, input_, choice_.request, listener);
  deliveredLevel_ = choice_.level;
  return take(outcome);
}

bool DecodeJob::loadLargestThatDecodes(ProgressListener* listener) {
  if (!info_) return load(listener);
  FallbackLoad fallback =
      host::loadLargestThatDecodes(plugin_, input_, *info_, choice_.level, choice_.request, listener);
  damagedLevel_ = fallback.savedSmaller() ? fallback.damagedLevel : 0;
  deliveredLevel_ = fallback.level;
  return take(fallback.outcome);
}

bool DecodeJob::take(LoadOutcome& outcome) {
  problem_ = Problem();
  if (outcome.result != KELP_RCOK && outcome.stoppedIn)
    return fail(ProblemKind::Cancelled, cancelledText(*outcome.stoppedIn));
  if (!outcome.contractBreach.empty())
    return fail(ProblemKind::ContractBreach, "the plug-in broke the host contract: " + outcome.contractBreach);
  if (outcome.result != KELP_RCOK) return refused(outcome.result);
  picture_ = std::move(outcome.picture);
  return true;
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
