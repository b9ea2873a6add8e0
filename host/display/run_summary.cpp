/*
 * Builds the closing line from the run's counters, loading each just once, so that the number
 * tested is the number printed even while other threads still count.
 */
#include "host/display/run_summary.h"

namespace host {

std::string summaryLine(const RunTally& tally, const std::string& doneWord) {
  std::string line = std::to_string(tally.done.load()) + " " + doneWord;
  if (std::size_t skipped = tally.skipped.load(); skipped > 0)
    line += ", " + std::to_string(skipped) + " skipped (already there)";
  if (std::size_t partial = tally.partial.load(); partial > 0) line += ", " + std::to_string(partial) + " partial";
  if (std::size_t failed = tally.failed.load(); failed > 0) line += ", " + std::to_string(failed) + " failed";
  return line;
}

}  // namespace host
