// A picture damaged in the data of one level still holds the levels below it:
// the 16Base section is read only for 16Base and 64Base, the 4Base section
// only from 4Base up, and each low-resolution image stands on its own. So a
// load that fails as damaged is tried again at the next lower level the
// picture holds, down to Base/16, and the largest level that decodes is
// delivered.
#pragma once

#include "host/pipeline/picture_loader.h"
#include "host/plugin/file_info.h"

#include <string>

namespace host {

struct FallbackLoad {
  LoadOutcome outcome;    // of the last load tried
  int level = 0;          // the level of that load
  int damagedLevel = 0;   // 0 when the first level decoded; else the smallest level that failed as damaged
  bool savedSmaller() const { return damagedLevel != 0 && outcome.result == KELP_RCOK; }
};

// A failure that a lower level may not share: the plug-in found the data
// undecodable. Not a cancelled load, nor one that broke the host contract.
bool failedAsDamaged(const LoadOutcome& outcome);

// Loads `level` of the picture through `first` (the request chosen for it)
// and, while a load fails as damaged, the next lower level it holds.
FallbackLoad loadLargestThatDecodes(const PluginLibrary& plugin, const PluginInput& input, const FileInfo& levels,
                                    int level, const LoadRequest& first, ProgressListener* listener);

// The next lower level to try after `level` failed as damaged, or 0. 64Base
// is 16Base enlarged, so 16Base is passed over after it.
int nextLevelBelow(const FileInfo& levels, int level);

// "16Base data", "Base/4 data": what a failure at `level` found damaged.
std::string damagedDataName(int level);

}  // namespace host
