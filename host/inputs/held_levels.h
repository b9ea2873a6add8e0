// What a picture file holds against what its header records. Bits 2 and 3 of
// the attribute byte at 3586 record the largest resolution the picture was
// written with (0 Base, 1 4Base, 2 16Base); a file cut short by a failing
// drive or a bad copy holds less. The plug-in judges 4Base and 16Base by the
// file's size alone; the three low-resolution pictures lie at fixed places,
// so a file that ends inside one of them holds only those before it, and one
// that ends before Base/16 holds a header and no picture data.
#pragma once

#include "host/plugin/file_info.h"

#include <cstdint>
#include <optional>
#include <string>

namespace host {

struct HeldLevels {
  int recorded = 0;  // 3, 4 or 5 as the header records it; 0 when it does not say
  int held = 0;      // the largest level the file can hold; 0 for none
  int offered = 0;   // the largest level stored by the plug-in's account

  bool holdsNoPictureData() const { return held == 0; }
  // The file holds less than its header records, or than the plug-in offers.
  bool cutShort() const { return held < recorded || held < offered; }
  // "cut short: its header records 16Base, the file holds 4Base"; empty when
  // the file is whole.
  std::string note() const;
};

// What is said of a file that ends before its first picture.
constexpr const char* noPictureDataText = "a header and no picture data (cut short)";

constexpr std::uint64_t attributeByteOffset = 3586;

// The level bits 2 and 3 of the attribute byte record, or 0.
int recordedLargestLevel(std::uint8_t attributes);

// The largest level whose data a picture file of `fileSize` bytes can hold,
// up to what the plug-in offers (`offered`); 0 for none.
int largestLevelHeld(std::uint64_t fileSize, int offered);

HeldLevels heldLevels(const FileInfo& info, std::uint64_t fileSize, std::optional<std::uint8_t> attributes);

// "16Base", "Base/4".
const char* levelName(int level);

}  // namespace host
