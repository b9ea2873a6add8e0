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

  // The run that the top 12 bits of the window start, in two tables: its
  // shape, 0 when the bits decide no code, else the bits the run's codes
  // take together (1 to 12) in bits 0 to 3, the number of codes (1 to 4)
  // in bits 4 to 6 and, in bit 7, whether that length is the table's usual
  // run length; and its deltas, one byte each in code order, 0 beyond the
  // last code. The shape alone decides where the next run starts, so the
  // small shape table is what a decoding loop waits for.
  // A third table holds each run's length alone (0 when the bits decide no
  // code), for the second run of a round, whose length is added without
  // being taken out of its shape.
  struct RunTables {
    std::uint32_t deltas[1u << runBits];
    std::uint8_t shapes[1u << runBits];
    std::uint8_t lengths[1u << runBits];
  };
  const RunTables& runTables() const { return *reinterpret_cast<const RunTables*>(runs.data); }

  static std::uint32_t runLength(std::uint32_t shape) { return shape & 0xF; }
  static std::uint32_t runCodes(std::uint32_t shape) { return (shape >> 4) & 0x7; }
  static bool hasUsualLength(std::uint32_t shape) { return (shape & usualLengthFlag) != 0; }
  static constexpr std::uint32_t usualLengthFlag = 0x80;

  // 1 to 12; only for a lookup built from a table with entries.
  std::uint32_t usualRunLength() const { return usualLength; }

 private:
  void buildRuns(const gen::array<PCDTable>& table);
  void markUsualLength();

  static constexpr std::uint32_t slotCount = 1u << 16;
  // Entry index plus 1 for each 16-bit prefix; 0 where no entry matches.
  gen::array<std::uint16_t> slots;
  // One block for both run tables, so that one base address reaches them.
  gen::array<std::uint32_t> runs;
  std::uint32_t usualLength = runBits;
};

}  // namespace pcd
