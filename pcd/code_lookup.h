// The code search of a residual pass, in two lookups built from each code
// table.
//
// `find`: for every value of the top 16 bits of the window, the entry that
// trying the table's entries in stored order would take first, so tables with
// duplicate or overlapping codes decode exactly as the linear search does.
//
// `run`: for every value of the top 12 bits, the codes that those bits alone
// decide, one after another, up to four: each is the first matching entry
// whatever bits follow, and none of them could be the start of a sync
// pattern (the run stops before known bits that are all ones, since the
// search looks for the sync pattern before every code). A run lets the pass
// apply several corrections per lookup; where the 12 bits decide nothing
// (a sync pattern may start, a code is longer or matches nothing) the pass
// takes the step by step path.
//
// Each table also has a usual run length: the length that most 12-bit
// prefixes give their run. A uniformly random bit string splits into codes of
// length L with probability 2^-L, which is what a Huffman code is made for,
// so this is the run length the section most likely holds. A decoding loop
// looks up the run after a run of the usual length at the same time as that
// run, before it knows whether it needs it, and so takes two runs per wait
// for the table as often as the usual length comes.
#pragma once

#include "gen/array.h"
#include "pcd/residual_decoder.h"

#include <cstdint>

namespace pcd {

class CodeLookup {
 public:
  static constexpr std::uint32_t noMatch = 0xFFFFFFFFu;
  static constexpr std::uint32_t runBits = 12;
  static constexpr std::uint32_t longestRun = 4;

  CodeLookup() : slots(0, 0), runs(0, 0) {}

  // Fills both lookups from a table whose entries have their insignificant
  // code bits clear. Throws gen::genlib_out_of_memory when a block cannot be
  // had.
  void build(const gen::array<PCDTable>& table);

  // The index of the first entry whose mask AND window equals its code, or
  // noMatch. Only for a lookup built from a table with entries.
  std::uint32_t find(std::uint32_t window) const {
    return static_cast<std::uint32_t>(slots.data[window >> 16]) - 1u;
  }

  // The run that the top 12 bits of the window start, in four tables: its
  // deltas, one byte each in code order, 0 beyond the last code; the number
  // of its codes (1 to 4) and the bits they take together (1 to 12), both 0
  // when the bits decide no code; and 0xFF when that length is the table's
  // usual run length, else 0, as a mask for the run after it. Each field is
  // whole, so that a decoding loop reads it without taking it apart, and the
  // lengths, which a loop waits for, lie in a small table of their own.
  struct RunTables {
    std::uint32_t deltas[1u << runBits];
    std::uint8_t lengths[1u << runBits];
    std::uint8_t codes[1u << runBits];
    std::uint8_t usual[1u << runBits];
  };
  const RunTables& runTables() const { return *reinterpret_cast<const RunTables*>(runs.data); }

  // 1 to 12; only for a lookup built from a table with entries.
  std::uint32_t usualRunLength() const { return usualLength; }

 private:
  void buildRuns(const gen::array<PCDTable>& table);
  void markUsualLength();

  static constexpr std::uint32_t slotCount = 1u << 16;
  // Entry index plus 1 for each 16-bit prefix; 0 where no entry matches.
  gen::array<std::uint16_t> slots;
  // One block for the run tables, so that one base address reaches them.
  gen::array<std::uint32_t> runs;
  std::uint32_t usualLength = runBits;
};

}  // namespace pcd
