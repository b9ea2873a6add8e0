// The code search of a residual pass. For every value of the top 16 bits of
// the window, the lookup holds the entry that trying the table's entries in
// stored order would take first, so tables with duplicate or overlapping codes
// decode exactly as the linear search does.
#pragma once

#include "gen/array.h"
#include "pcd/residual_decoder.h"

#include <cstdint>

namespace pcd {

class CodeLookup {
 public:
  static constexpr std::uint32_t noMatch = 0xFFFFFFFFu;

  CodeLookup() : slots(0, 0) {}

  // Fills the lookup from a table whose entries have their insignificant code
  // bits clear. Throws gen::genlib_out_of_memory when its block cannot be had.
  void build(const gen::array<PCDTable>& table);

  // The index of the first entry whose mask AND window equals its code, or
  // noMatch. Only for a lookup built from a table with entries.
  std::uint32_t find(std::uint32_t window) const {
    return static_cast<std::uint32_t>(slots.data[window >> 16]) - 1u;
  }

 private:
  static constexpr std::uint32_t slotCount = 1u << 16;
  // Entry index plus 1 for each 16-bit prefix; 0 where no entry matches.
  gen::array<std::uint16_t> slots;
};

}  // namespace pcd
