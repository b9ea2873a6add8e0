// The last line of a run over many pictures, what the user reads first when
// it is over: "12 converted, 3 skipped (already there), 1 failed", "11
// extracted, 1 partial, 1 failed". Counts of none are left out, but for the
// first.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace host {

// What became of each picture of a run; counted from several threads.
struct RunTally {
  std::atomic<std::size_t> done{0};
  std::atomic<std::size_t> skipped{0};  // its output was there already
  std::atomic<std::size_t> partial{0};  // written as far as its input holds it
  std::atomic<std::size_t> failed{0};
};

// `doneWord` says what became of a picture that was done: "converted",
// "extracted", "on the contact sheet".
std::string summaryLine(const RunTally& tally, const std::string& doneWord);

}  // namespace host
