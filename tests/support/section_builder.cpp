/*
 * Assembles a section bit by bit. Each SectionBuilder step appends to one BitWriter and returns
 * the builder, so calls chain and their order is the order in the section. No step aligns to a
 * byte, so whatever follows a code may start in the middle of one. Entries from codeEntry go whole
 * into table and as bare code bits into code; blocks returns a padded copy and leaves the writer
 * unchanged.
 */
#include "section_builder.h"

#include <stdexcept>

namespace kelptest {

void BitWriter::put(std::uint32_t value, std::uint32_t count) {
  if (count > 32) throw std::invalid_argument("at most 32 bits at a time");
  // Testing before decrementing lets the unsigned i end after bit 0, and a count of 0 writes
  // nothing. On an empty writer, value 5 with count 3 gives the byte 0xA0.
  for (std::uint32_t i = count; i-- > 0;) {
    if (bitCount % 8 == 0) data.push_back(0);
    if ((value >> i) & 1u) data.back() = static_cast<std::uint8_t>(data.back() | (0x80u >> (bitCount % 8)));
    ++bitCount;
  }
}

CodeEntry codeEntry(std::uint32_t length, std::uint32_t bits, int delta, std::uint16_t strayBits) {
  if (length < 1 || length > 16) throw std::invalid_argument("code length 1 to 16");
  const std::uint32_t lowMask = (1u << (16 - length)) - 1u;
  // Length 3 with bits 101 gives 0xA000; strayBits of 0xFFFF turn that into 0xBFFF without
  // touching the code.
  const auto code = static_cast<std::uint16_t>(((bits << (16 - length)) & 0xFFFFu) | (strayBits & lowMask));
  return CodeEntry{static_cast<std::uint8_t>(length - 1), code, static_cast<std::int8_t>(delta)};
}

SectionBuilder& SectionBuilder::table(const std::vector<CodeEntry>& entries) {
  // The count is stored minus one in 8 bits, so 256 becomes 255 and an empty table has no
  // encoding.
  if (entries.empty() || entries.size() > 256) throw std::invalid_argument("a table holds 1 to 256 entries");
  writer.put(static_cast<std::uint32_t>(entries.size() - 1), 8);
  for (const CodeEntry& entry : entries) {
    writer.put(entry.lengthByte, 8);
    writer.put(entry.code, 16);
    writer.put(static_cast<std::uint8_t>(entry.delta), 8);
  }
  return *this;
}

SectionBuilder& SectionBuilder::filler(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t byte : bytes) writer.put(byte, 8);
  return *this;
}

SectionBuilder& SectionBuilder::zeroBytes(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) writer.put(0, 8);
  return *this;
}

SectionBuilder& SectionBuilder::bits(std::uint32_t value, std::uint32_t count) {
  writer.put(value, count);
  return *this;
}

SectionBuilder& SectionBuilder::sync() {
  writer.put(0xFFFFFE, 24);
  return *this;
}

SectionBuilder& SectionBuilder::header(std::uint32_t selector, std::uint32_t rowNumber, std::uint32_t unusedBit) {
  // Selector 2 and row 5 give 0x800A. Larger values are cut to their fields: row 8192 becomes 0.
  writer.put(((selector & 3u) << 14) | ((rowNumber & 0x1FFFu) << 1) | (unusedBit & 1u), 16);
  return *this;
}

SectionBuilder& SectionBuilder::code(const CodeEntry& entry) {
  // The shift drops the stray bits. The length must not exceed 16, or the unsigned 16 - length
  // wraps.
  writer.put(static_cast<std::uint32_t>(entry.code) >> (16 - entry.length()), entry.length());
  return *this;
}

SectionBuilder& SectionBuilder::codes(const std::vector<CodeEntry>& table,
                                      const std::vector<std::size_t>& entryIndices) {
  for (std::size_t index : entryIndices) code(table.at(index));
  return *this;
}

std::vector<std::uint8_t> SectionBuilder::blocks(std::size_t trailingBytes) const {
  std::vector<std::uint8_t> section = writer.bytes();
  section.resize(section.size() + trailingBytes, 0);
  // Rounds up: 2040 bytes plus 8 fill one block, 2041 plus 8 need two.
  section.resize((section.size() + blockSize - 1) / blockSize * blockSize, 0);
  return section;
}

}  // namespace kelptest
