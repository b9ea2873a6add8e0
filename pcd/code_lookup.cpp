#include "pcd/code_lookup.h"

#include <algorithm>

namespace pcd {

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
}

}  // namespace pcd
