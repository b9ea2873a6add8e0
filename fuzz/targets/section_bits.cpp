/*
 * Appends bits to a growing byte buffer through rawBits, on which the larger pieces are built.
 * Call tables before row: row takes its codes from the stored tables, and the chosen table must
 * not be empty.
 */
#include "fuzz/targets/section_bits.h"

namespace kelp::fuzz {

// On an empty buffer, value 5 with count 3 appends 101 and leaves the byte 0xA0.
void SectionBits::rawBits(std::uint32_t value, int count) {
  for (int bit = count - 1; bit >= 0; --bit) {
    if (bitsInLastByte_ == 8) {
      bytes_.push_back(0);
      bitsInLastByte_ = 0;
    }
    if ((value >> bit) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> bitsInLastByte_);
    ++bitsInLastByte_;
  }
}

void SectionBits::zeroBits(int count) { rawBits(0, count); }

void SectionBits::tables(const std::vector<std::vector<Entry>>& tableList) {
  tableList_ = tableList;
  for (const auto& table : tableList) {
    // Counts and lengths are stored less one, so 256 entries give 255.
    rawBits(static_cast<std::uint32_t>(table.size() - 1) & 0xFF, 8);
    for (const Entry& entry : table) {
      rawBits(static_cast<std::uint32_t>(entry.length - 1) & 0xFF, 8);
      rawBits(entry.code, 16);
      rawBits(static_cast<std::uint8_t>(entry.delta), 8);
    }
  }
}

void SectionBits::filler(std::uint32_t count, std::uint8_t value) {
  for (std::uint32_t i = 0; i < count; ++i) rawBits(value, 8);
}

void SectionBits::syncAndHeader(std::uint32_t selector, std::uint32_t rowNumber) {
  rawBits(0xFFFFFE, 24);
  // Selector 2 with row 5 gives 0x800A; bit 0 stays clear.
  rawBits(((selector & 3u) << 14) | ((rowNumber & 0x1FFFu) << 1), 16);
}

void SectionBits::row(std::uint32_t selector, std::uint32_t rowNumber, const std::vector<int>& entries) {
  syncAndHeader(selector, rowNumber);
  std::size_t tableIndex = selector == 2 ? 1 : selector == 3 ? 2 : 0;
  if (tableIndex >= tableList_.size()) tableIndex = 0;
  const auto& table = tableList_[tableIndex];
  for (int index : entries) {
    const Entry& entry = table[static_cast<std::size_t>(index) % table.size()];
    int length = entry.length > 16 ? 16 : entry.length;
    // Moves the left-aligned code down: 0xA000 of length 3 becomes 5, written as 101.
    rawBits(static_cast<std::uint32_t>(entry.code) >> (16 - length), length);
  }
}

void SectionBits::end(std::uint32_t passRows, std::uint32_t selector) { syncAndHeader(selector, passRows); }

std::vector<std::uint8_t> SectionBits::finish() {
  std::vector<std::uint8_t> section = finishWithoutPadding();
  // The window runs up to four bytes ahead of the last bit it decodes.
  std::size_t needed = section.size() + 4;
  // Rounds up to whole 2048-byte blocks: 2044 bytes become 2048, but 2045 become 4096.
  section.resize((needed + 2047) / 2048 * 2048, 0);
  return section;
}

std::vector<std::uint8_t> SectionBits::finishWithoutPadding() {
  // Marks the last byte as full; its unused bits are already zero.
  bitsInLastByte_ = 8;
  return bytes_;
}

}  // namespace kelp::fuzz
