// Lays out a residual section bit by bit, most significant bit first: the
// table block, filler, sync patterns at any bit position, row headers, codes
// and the end header. For seeds and damaged sections that no encoder writes.
#pragma once

#include <cstdint>
#include <vector>

namespace kelp::fuzz {

class SectionBits {
 public:
  struct Entry {
    int length;          // 1 to 16 (17 and more are written as they come, to make bad tables)
    std::uint16_t code;  // left-aligned
    std::int8_t delta;
  };

  // The table block: for each table its count byte, then four bytes per entry.
  void tables(const std::vector<std::vector<Entry>>& tableList);
  void filler(std::uint32_t count, std::uint8_t value);
  void zeroBits(int count);
  void rawBits(std::uint32_t value, int count);
  // Sync pattern, row header, then the codes of the listed entries of the
  // selector's table (selector 0: table 1, 2: table 2, 3: table 3, 1: table 1).
  void row(std::uint32_t selector, std::uint32_t rowNumber, const std::vector<int>& entries);
  void end(std::uint32_t passRows, std::uint32_t selector = 0);

  // Zero bits to the byte, then zero bytes up to the block after the last
  // one the decoder can need: the section decodes without running short.
  std::vector<std::uint8_t> finish();
  // Zero bits to the byte and nothing more: the last block is short.
  std::vector<std::uint8_t> finishWithoutPadding();

 private:
  void syncAndHeader(std::uint32_t selector, std::uint32_t rowNumber);

  std::vector<std::vector<Entry>> tableList_;
  std::vector<std::uint8_t> bytes_;
  int bitsInLastByte_ = 8;
};

}  // namespace kelp::fuzz
