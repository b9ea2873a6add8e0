// Test-only writer of residual sections, laid out by hand: code tables,
// filler, sync patterns at any bit position, row headers and codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelptest {

// Writes bits most significant first, byte after byte.
class BitWriter {
 public:
  // The low `count` bits of `value` (count 0 to 32), the highest of them first.
  void put(std::uint32_t value, std::uint32_t count);
  std::uint64_t bitPosition() const { return bitCount; }
  // The bits so far; a partial last byte is completed with 0 bits.
  const std::vector<std::uint8_t>& bytes() const { return data; }

 private:
  std::vector<std::uint8_t> data;
  std::uint64_t bitCount = 0;
};

// One table entry as the file stores it.
struct CodeEntry {
  std::uint8_t lengthByte;  // code length minus one; above 15 the section is undecodable
  std::uint16_t code;       // left-aligned: the top `length()` bits are the code
  std::int8_t delta;

  std::uint32_t length() const { return lengthByte + 1u; }
};

// An entry whose code is the low `length` bits of `bits`, with `strayBits`
// in the insignificant low bits of the stored 16-bit code.
CodeEntry codeEntry(std::uint32_t length, std::uint32_t bits, int delta, std::uint16_t strayBits = 0);

class SectionBuilder {
 public:
  static constexpr std::size_t blockSize = 2048;

  // The table block: the entry count minus one, then four bytes per entry.
  SectionBuilder& table(const std::vector<CodeEntry>& entries);
  SectionBuilder& filler(const std::vector<std::uint8_t>& bytes);
  SectionBuilder& zeroBytes(std::size_t count);
  SectionBuilder& bits(std::uint32_t value, std::uint32_t count);
  SectionBuilder& sync();
  // The 16-bit row header: selector in bits 15-14, row number in bits 13-1.
  SectionBuilder& header(std::uint32_t selector, std::uint32_t rowNumber, std::uint32_t unusedBit = 0);
  // A row record's start: sync pattern and row header.
  SectionBuilder& row(std::uint32_t selector, std::uint32_t rowNumber) { return sync().header(selector, rowNumber); }
  SectionBuilder& code(const CodeEntry& entry);
  SectionBuilder& codes(const std::vector<CodeEntry>& table, const std::vector<std::size_t>& entryIndices);
  // The end row header: a row number equal to the pass's row count.
  SectionBuilder& end(std::uint32_t passRows, std::uint32_t selector = 0) { return row(selector, passRows); }

  std::uint64_t bitPosition() const { return writer.bitPosition(); }
  // The bytes written so far, without padding.
  const std::vector<std::uint8_t>& bytes() const { return writer.bytes(); }
  // The section with at least `trailingBytes` zero bytes after the last bit,
  // padded with zeros to whole blocks.
  std::vector<std::uint8_t> blocks(std::size_t trailingBytes = 8) const;

 private:
  BitWriter writer;
};

}  // namespace kelptest
