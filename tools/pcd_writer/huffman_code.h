// The code table of one plane of a residual section: canonical Huffman codes
// of at most 16 bits for signed 8-bit deltas.
#pragma once

#include "tools/pcd_writer/pcd_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pcdwriter {

// How often each delta occurs; index = delta + 128.
using DeltaHistogram = std::array<std::uint32_t, 256>;

struct CodeEntry {
  std::int8_t delta;
  std::uint8_t length;  // 1 to 16
  std::uint16_t code;   // left-aligned: the low 16 - length bits are 0
};

struct CodeTable {
  std::vector<CodeEntry> entries;  // in file order
  // For every delta (index delta + 128), the entry that codes it: the entry
  // of that delta, or of the nearest delta the table holds.
  std::array<std::uint16_t, 256> entryFor{};

  const CodeEntry& entryOf(int delta) const { return entries[entryFor[delta + 128]]; }
  // The entry with the largest correction, for codes that must show when
  // they are wrongly applied.
  const CodeEntry& strongestEntry() const;
};

// The all-ones code of the longest length is never given to an entry: no
// code then starts with more than 15 one bits, so no run of codes can look
// like the sync pattern, and neither can the table bytes.
CodeTable buildCodeTable(const DeltaHistogram& histogram, TableShape shape);

// The table of a plane that has no rows in the section: one 1-bit entry.
CodeTable placeholderTable();

}  // namespace pcdwriter
