/*
 * Matches the plug-in's progress text exactly, case and dots included, and words each step for
 * display; Writing never comes from the text.
 */
#include "host/core/load_phase.h"

#include <cstring>

namespace host {

LoadPhase loadPhaseNamed(const char* pluginText) {
  // Tested first because strcmp must not be given null.
  if (pluginText == nullptr) return LoadPhase::Other;
  if (std::strcmp(pluginText, "loading...") == 0) return LoadPhase::Reading;
  if (std::strcmp(pluginText, "prepare...") == 0) return LoadPhase::ConvertingColours;
  return LoadPhase::Other;
}

const char* phaseLabel(LoadPhase phase) {
  switch (phase) {
    case LoadPhase::Reading: return "reading";
    case LoadPhase::ConvertingColours: return "converting colours";
    case LoadPhase::Writing: return "writing";
    // Leaves the switch for the fallback word below.
    case LoadPhase::Other: break;
  }
  return "working";
}

}  // namespace host
