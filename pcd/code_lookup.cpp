#include "pcd/code_lookup.h"

#include <algorithm>

namespace pcd {
namespace {

// Marks a prefix whose completions do not all take the same entry.
constexpr std::uint16_t undecided = 0xFFFF;

}  // namespace

// An entry of length L matches the 2^(16 - L) prefixes that start with its
// code. Filling from the last entry to the first leaves in every slot the
// first entry in stored order that matches it.
void CodeLookup::build(const gen::array<PCDTable>& table) {
  slots.resize(slotCount, 0);
  std::fill_n(slots.data, slotCount, std::uint16_t{0});
  for (std::uint32_t i = table.count; i-- > 0;) {
    const PCDTable& entry = table.data[i];
    const std::uint32_t first = (entry.code & entry.mask) >> 16;
    const std::uint32_t matching = 1u << (16 - entry.codeLength);
    std::fill_n(slots.data + first, matching, static_cast<std::uint16_t>(i + 1));
  }
  buildRuns(table);
}

// decided[2^k + v] tells what the k-bit prefix v decides: the slot that all
// its 16-bit completions share, or `undecided`. An entry that k bits decide
// has a code of at most k bits, since a longer code leaves later bits open.
void CodeLookup::buildRuns(const gen::array<PCDTable>& table) {
  gen::array<std::uint16_t> decided(slotCount, 0);
  decided.resize(slotCount, 0);
  const std::uint16_t* finer = slots.data;  // the 16-bit prefixes
  for (std::uint32_t k = 15; k >= 1; --k) {
    std::uint16_t* level = decided.data + (1u << k);
    for (std::uint32_t v = 0; v < (1u << k); ++v) {
      const std::uint16_t left = finer[2 * v], right = finer[2 * v + 1];
      level[v] = left == right ? left : undecided;
    }
    finer = level;
  }

  runs.resize(sizeof(RunTables) / sizeof(std::uint32_t), 0);
  RunTables& tables = *reinterpret_cast<RunTables*>(runs.data);
  for (std::uint32_t prefix = 0; prefix < (1u << runBits); ++prefix) {
    std::uint32_t used = 0, codes = 0, deltas = 0;
    while (codes < longestRun && used < runBits) {
      const std::uint32_t known = runBits - used;
      const std::uint32_t rest = prefix & ((1u << known) - 1);
      // Known bits all ones may be the start of a sync pattern.
      if (rest == (1u << known) - 1) break;
      const std::uint16_t slot = decided.data[(1u << known) + rest];
      if (slot == undecided || slot == 0) break;
      const PCDTable& entry = table.data[slot - 1];
      deltas |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(entry.delta)) << (8 * codes);
      used += static_cast<std::uint32_t>(entry.codeLength);
      ++codes;
    }
    tables.deltas[prefix] = deltas;
    tables.codes[prefix] = static_cast<std::uint8_t>(codes);
    tables.lengths[prefix] = static_cast<std::uint8_t>(used);
    tables.usual[prefix] = 0;
  }
  markUsualLength();
}

// The run length that most prefixes give (the shorter one of a tie), marked
// in every run of that length.
void CodeLookup::markUsualLength() {
  RunTables& tables = *reinterpret_cast<RunTables*>(runs.data);
  std::uint32_t prefixesOfLength[runBits + 1] = {};
  for (std::uint32_t prefix = 0; prefix < (1u << runBits); ++prefix)
    if (tables.codes[prefix] != 0) ++prefixesOfLength[tables.lengths[prefix]];
  usualLength = runBits;
  for (std::uint32_t length = runBits; length >= 1; --length)
    if (prefixesOfLength[length] >= prefixesOfLength[usualLength]) usualLength = length;
  for (std::uint32_t prefix = 0; prefix < (1u << runBits); ++prefix)
    if (tables.codes[prefix] != 0 && tables.lengths[prefix] == usualLength) tables.usual[prefix] = 0xFF;
}

}  // namespace pcd
