// The steps of one picture's work. The plug-in names its steps by the text
// of each progress report ("loading...", then "prepare..." for the colour
// conversion); that text is read once, where the report arrives, and from
// there on every part of the host speaks of the step, never of the text.
#pragma once

namespace host {

enum class LoadPhase {
  Reading,            // the plug-in reads the picture's planes
  ConvertingColours,  // the plug-in turns YCC into the bitmap's RGB
  Writing,            // the host writes the output file
  Other,              // a step this host does not know (another plug-in's)
};

// The step a progress report of the plug-in names.
LoadPhase loadPhaseNamed(const char* pluginText);

// What the display calls the step: "reading", "converting colours",
// "writing".
const char* phaseLabel(LoadPhase phase);

}  // namespace host
