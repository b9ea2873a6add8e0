// The residual pass on sections laid out bit by bit. Expected planes come from
// the corrections each test means to write (or from values worked out by
// hand), never from decoding the bits a second way.
#include "pcd/residual_decoder.h"

#include "gen/genlib_error.h"
#include "pcd/code_lookup.h"
#include "pcd/layout.h"
#include "platform/fault_injection.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"
#include "tests/support/section_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kelp::BADI;
using kelp::OMEM;
using kelp::RCOK;
using kelp::ResultCode;
using kelptest::CodeEntry;
using kelptest::codeEntry;
using kelptest::SectionBuilder;
using Bytes = std::vector<std::uint8_t>;
using Table = std::vector<CodeEntry>;
using pcd::chroma1Plane;
using pcd::chroma2Plane;
using pcd::invalidPlane;
using pcd::lumaPlane;

constexpr std::uint32_t fourBaseRows = 1024;
constexpr std::uint32_t sixteenBaseRows = 2048;
constexpr std::uint32_t fourBaseWidth = 1536;
constexpr std::uint32_t sixteenBaseWidth = 3072;
constexpr std::size_t blockSize = 2048;

// The planes a pass corrects, each exactly as large as the pass needs, so
// that AddressSanitizer sees any write beyond them.
struct Planes {
  Planes(std::uint32_t width, std::uint32_t passRows, std::uint8_t fill)
      : width(width),
        passRows(passRows),
        luma(std::size_t{width} * passRows, fill),
        chroma1(std::size_t{width} * passRows / 2, fill),
        chroma2(std::size_t{width} * passRows / 2, fill) {}

  std::vector<std::uint8_t>& plane(std::uint32_t selector) {
    return selector == lumaPlane ? luma : selector == chroma1Plane ? chroma1 : chroma2;
  }
  std::uint8_t& at(std::uint32_t selector, std::uint32_t planeRow, std::uint32_t x) {
    return plane(selector).at(std::size_t{planeRow} * width + x);
  }
  bool operator==(const Planes& other) const {
    return luma == other.luma && chroma1 == other.chroma1 && chroma2 == other.chroma2;
  }

  std::uint32_t width;
  std::uint32_t passRows;
  std::vector<std::uint8_t> luma, chroma1, chroma2;
};

struct Outcome {
  ResultCode result;
  std::int32_t position;  // of the stream after the pass
};

const kelp::ProgressReporter noProgress{nullptr, nullptr, 0};

Outcome decode(const Bytes& section, Planes& planes, const kelp::ProgressReporter& progress = noProgress) {
  VMemStream stream(section.data(), static_cast<std::uint32_t>(section.size()));
  const ResultCode result = pcd::decodeResiduals(stream, planes.width, planes.passRows, planes.luma.data(),
                                                 planes.chroma1.data(), planes.chroma2.data(), progress);
  return {result, stream.tell()};
}

// One row record as a test means it: the row header and the entries whose
// codes follow it.
struct RowRecord {
  std::uint32_t selector;
  std::uint32_t rowNumber;
  std::vector<std::size_t> entries;
};

const Table& tableFor(const std::vector<Table>& tables, std::uint32_t selector) {
  return tables.at(selector == lumaPlane ? 0 : selector - 1);
}

void writeRecords(SectionBuilder& section, const std::vector<Table>& tables, const std::vector<RowRecord>& records) {
  for (const RowRecord& record : records)
    section.row(record.selector, record.rowNumber).codes(tableFor(tables, record.selector), record.entries);
}

std::uint8_t clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// What the records should do: the deltas added, clamped, to the samples of the
// picture the pass corrects (3:2, passRows high, chrominance at half size);
// codes beyond the row and rows beyond the plane change nothing.
void applyRecords(Planes& planes, const std::vector<Table>& tables, const std::vector<RowRecord>& records) {
  const std::uint32_t lumaWidth = planes.passRows * 3 / 2;
  for (const RowRecord& record : records) {
    const bool isLuma = record.selector == lumaPlane;
    const std::uint32_t planeRow = isLuma ? record.rowNumber : record.rowNumber / 2;
    const std::uint32_t planeHeight = isLuma ? planes.passRows : planes.passRows / 2;
    const std::uint32_t rowWidth = isLuma ? lumaWidth : lumaWidth / 2;
    if (planeRow >= planeHeight) continue;
    const Table& table = tableFor(tables, record.selector);
    for (std::size_t i = 0; i < record.entries.size() && i < rowWidth; ++i) {
      std::uint8_t& sample = planes.at(record.selector, planeRow, static_cast<std::uint32_t>(i));
      sample = clamped(sample + table.at(record.entries[i]).delta);
    }
  }
}

std::vector<std::size_t> repeated(std::size_t entry, std::size_t count) {
  return std::vector<std::size_t>(count, entry);
}

// A small prefix-free table: 0 -> +1, 10 -> -1, 110 -> +5.
const Table smallTable = {codeEntry(1, 0b0, +1), codeEntry(2, 0b10, -1), codeEntry(3, 0b110, +5)};
// Codes of the chrominance tables, distinct from the luminance ones in delta.
const Table chroma1Table = {codeEntry(2, 0b00, +2), codeEntry(2, 0b01, -2), codeEntry(3, 0b100, +9)};
const Table chroma2Table = {codeEntry(1, 0b0, +3), codeEntry(3, 0b101, -7)};
const std::vector<Table> threeTables = {smallTable, chroma1Table, chroma2Table};

// A section with the given tables, the records and the end header.
Bytes section(const std::vector<Table>& tables, const std::vector<RowRecord>& records, std::uint32_t passRows) {
  SectionBuilder builder;
  for (const Table& table : tables) builder.table(table);
  writeRecords(builder, tables, records);
  return builder.end(passRows).blocks();
}

// ---------------------------------------------------------------------------
// Tables

TEST(ResidualTables, PicturesUpTo1536WideReadOnlyTheLuminanceTable) {
  // The chrominance tables of the file are passed over by the sync search.
  const std::vector<RowRecord> records = {{lumaPlane, 5, {0, 1, 2, 0}}};
  const Bytes bytes = section(threeTables, records, fourBaseRows);
  Planes planes(fourBaseWidth, fourBaseRows, 100), expected = planes;
  applyRecords(expected, threeTables, records);
  EXPECT_EQ(decode(bytes, planes).result, RCOK);
  EXPECT_TRUE(planes == expected);
  EXPECT_EQ(planes.at(lumaPlane, 5, 2), 105);

  // A chrominance row then selects an empty table.
  for (std::uint32_t selector : {chroma1Plane, chroma2Plane}) {
    Planes again(fourBaseWidth, fourBaseRows, 100);
    EXPECT_EQ(decode(section(threeTables, {{lumaPlane, 5, {0}}, {selector, 4, {0}}}, fourBaseRows), again).result, BADI)
        << "selector " << selector;
  }
}

TEST(ResidualTables, WiderPicturesReadThreeTables) {
  const std::vector<RowRecord> records = {
      {lumaPlane, 0, {0, 2, 1}}, {chroma1Plane, 0, {2, 1, 0}}, {chroma2Plane, 1, {1, 0, 1}}, {lumaPlane, 1023, {2, 2}}};
  for (std::uint32_t passRows : {fourBaseRows, sixteenBaseRows}) {
    Planes planes(sixteenBaseWidth, passRows, 50), expected = planes;
    applyRecords(expected, threeTables, records);
    EXPECT_EQ(decode(section(threeTables, records, passRows), planes).result, RCOK) << passRows;
    EXPECT_TRUE(planes == expected) << passRows;
    EXPECT_EQ(planes.at(chroma2Plane, 0, 0), 43);  // 50 - 7 from table 3
  }
}

TEST(ResidualTables, CountByteGivesOneTo256Entries) {
  // Count byte 0: one entry.
  const Table single = {codeEntry(4, 0b0110, +4)};
  Planes planes(fourBaseWidth, fourBaseRows, 10);
  EXPECT_EQ(decode(section({single}, {{lumaPlane, 2, repeated(0, 5)}}, fourBaseRows), planes).result, RCOK);
  EXPECT_EQ(planes.at(lumaPlane, 2, 4), 14);
  EXPECT_EQ(planes.at(lumaPlane, 2, 5), 10);

  // Count byte 255: 256 entries, beyond the 64 reserved at first. 9-bit codes
  // with a leading 0, so that no run of codes looks like a sync pattern.
  Table large;
  for (std::uint32_t i = 0; i < 256; ++i) large.push_back(codeEntry(9, i, static_cast<int>(i % 61) - 30));
  const std::vector<RowRecord> records = {{lumaPlane, 7, {0, 255, 64, 65, 128, 200, 63, 255}}};
  Planes wide(fourBaseWidth, fourBaseRows, 128), expected = wide;
  applyRecords(expected, {large}, records);
  EXPECT_EQ(decode(section({large}, records, fourBaseRows), wide).result, RCOK);
  EXPECT_TRUE(wide == expected);
  EXPECT_EQ(wide.at(lumaPlane, 7, 1), 128 + 255 % 61 - 30);
}

TEST(ResidualTables, CodeLengthsFrom1To16AndLengthByte16Fails) {
  // Length byte 0: a 1-bit code; length byte 15: a 16-bit code.
  const Table table = {codeEntry(1, 0b0, +1), codeEntry(16, 0b1000000000000001, +2)};
  Planes planes(fourBaseWidth, fourBaseRows, 20);
  EXPECT_EQ(decode(section({table}, {{lumaPlane, 3, {1, 0, 1, 1, 0}}}, fourBaseRows), planes).result, RCOK);
  const std::uint8_t row[] = {22, 21, 22, 22, 21, 20};
  for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(planes.at(lumaPlane, 3, x), row[x]) << x;

  // Length byte 16 in any table read makes the section undecodable, even if
  // no row uses the entry.
  const CodeEntry tooLong{16, 0x8000, 1};
  struct Case {
    std::uint32_t width;
    std::vector<Table> tables;
  } cases[] = {
      {fourBaseWidth, {{codeEntry(1, 0, 1), tooLong}}},
      {sixteenBaseWidth, {smallTable, chroma1Table, {tooLong}}},
  };
  for (const Case& c : cases) {
    Planes again(c.width, fourBaseRows, 20), untouched = again;
    EXPECT_EQ(decode(section(c.tables, {{lumaPlane, 3, {0}}}, fourBaseRows), again).result, BADI) << c.width;
    EXPECT_TRUE(again == untouched);
  }
}

TEST(ResidualTables, CodesAreTakenFirstMatchInStoredOrder) {
  // Duplicate and overlapping codes, with stray bits below the significant
  // ones: 01 -> +1 (and a shadowed duplicate 01 -> +50), 0 -> +7, 111 -> -5,
  // 11 -> +20.
  const Table table = {codeEntry(2, 0b01, +1), codeEntry(2, 0b01, +50), codeEntry(1, 0b0, +7, 0x1234),
                       codeEntry(3, 0b111, -5, 0x1FFF), codeEntry(2, 0b11, +20, 0x0ABC)};
  // 01 | 111 | 11 (then 0) | 0 (then 01) | 01: +1, -5, +20, +7, +1.
  const Bytes bytes =
      SectionBuilder().table(table).row(lumaPlane, 9).bits(0b01'111'11'0'01, 10).end(fourBaseRows).blocks();
  Planes planes(fourBaseWidth, fourBaseRows, 100);
  EXPECT_EQ(decode(bytes, planes).result, RCOK);
  const std::uint8_t row[] = {101, 95, 120, 107, 101, 100};
  for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(planes.at(lumaPlane, 9, x), row[x]) << x;
}

// The code search alone, against trying the entries one by one.
TEST(CodeLookup, FindsTheFirstMatchingEntryForEveryBitPattern) {
  std::mt19937 random(7);
  for (int round = 0; round < 24; ++round) {
    const std::uint32_t count = round == 0 ? 1 : round == 1 ? 256 : 1 + random() % 256;
    const std::uint32_t longest = 1 + random() % 16;
    Table entries;
    gen::array<pcd::PCDTable> table(64, 32);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = 1 + random() % longest;
      // Half of the codes from few distinct prefixes, so that duplicates and
      // overlaps abound.
      const std::uint32_t bits = i % 2 == 0 ? random() : (random() % 4) << (length > 2 ? length - 2 : 0);
      const CodeEntry entry = codeEntry(length, bits, 0, static_cast<std::uint16_t>(random()));
      entries.push_back(entry);
      const std::uint32_t mask = ~((1u << (32 - length)) - 1u);
      table.resize(table.count + 1,
                   pcd::PCDTable{static_cast<std::int32_t>(length), (std::uint32_t{entry.code} << 16) & mask, 0, mask});
    }
    pcd::CodeLookup lookup;
    lookup.build(table);
    for (std::uint32_t prefix = 0; prefix < 0x10000; ++prefix) {
      std::uint32_t expected = pcd::CodeLookup::noMatch;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t shift = 16 - entries[i].length();
        if ((prefix >> shift) == (std::uint32_t{entries[i].code} >> shift)) {
          expected = i;
          break;
        }
      }
      const std::uint32_t window = (prefix << 16) | (random() & 0xFFFF);
      ASSERT_EQ(lookup.find(window), expected) << "round " << round << ", prefix " << prefix;
    }
  }
}

// ---------------------------------------------------------------------------
// Rows

TEST(ResidualRows, DeltasAreClampedTo0And255) {
  const Table table = {codeEntry(3, 0b000, -3), codeEntry(3, 0b001, +10), codeEntry(3, 0b010, -1),
                       codeEntry(3, 0b011, +127), codeEntry(3, 0b100, -128)};
  struct Case {
    std::uint8_t before;
    std::size_t entry;
    std::uint8_t after;
  } cases[] = {{0, 0, 0}, {2, 0, 0},     {3, 0, 0},     {250, 1, 255}, {245, 1, 255}, {100, 2, 99},
               {0, 2, 0}, {200, 3, 255}, {128, 3, 255}, {100, 4, 0},   {255, 4, 127}, {128, 4, 0}};
  Planes planes(fourBaseWidth, fourBaseRows, 0);
  std::vector<std::size_t> entries;
  for (std::uint32_t x = 0; x < std::size(cases); ++x) {
    planes.at(lumaPlane, 0, x) = cases[x].before;
    entries.push_back(cases[x].entry);
  }
  EXPECT_EQ(decode(section({table}, {{lumaPlane, 0, entries}}, fourBaseRows), planes).result, RCOK);
  for (std::uint32_t x = 0; x < std::size(cases); ++x)
    EXPECT_EQ(planes.at(lumaPlane, 0, x), cases[x].after) << int{cases[x].before} << " with entry " << cases[x].entry;
}

TEST(ResidualRows, FillerIsSkippedAndSyncPatternsMayStartAtAnyBit) {
  struct Case {
    Bytes filler;
    std::uint32_t leadBits, leadCount;  // bits between the filler and the first sync
  } cases[] = {
      {{}, 0, 0},
      {{0x00, 0x00, 0x00}, 0b1, 1},
      {{0x12, 0x34, 0xFF, 0xF0}, 0b101, 3},
      // 22 one bits and 12 one bits: near misses that stop the byte-wise search.
      {{0xFF, 0xFF, 0xFC, 0x00, 0xFF, 0xF0, 0x0F}, 0b10110, 5},
      {{0x7F, 0xFF, 0xFD}, 0b1111111, 7},
  };
  const std::vector<RowRecord> records = {{lumaPlane, 1, {0, 1, 2}}, {lumaPlane, 2, {2, 2}}};
  for (const Case& c : cases) {
    SectionBuilder builder;
    builder.table(smallTable).filler(c.filler).bits(c.leadBits, c.leadCount);
    writeRecords(builder, {smallTable}, records);
    Planes planes(fourBaseWidth, fourBaseRows, 60), expected = planes;
    applyRecords(expected, {smallTable}, records);
    EXPECT_EQ(decode(builder.end(fourBaseRows).blocks(), planes).result, RCOK) << c.leadCount;
    EXPECT_TRUE(planes == expected) << c.leadCount;
  }
}

TEST(ResidualRows, EndHeaderEndsThePassWhateverItsSelector) {
  for (std::uint32_t passRows : {fourBaseRows, sixteenBaseRows}) {
    for (std::uint32_t selector = 0; selector < 4; ++selector) {
      // In the 2048-row pass, row 1024 is an ordinary row.
      const std::vector<RowRecord> records = {{lumaPlane, passRows == sixteenBaseRows ? 1024u : 1023u, {2, 2}},
                                              {lumaPlane, 0, {0}}};
      SectionBuilder builder;
      builder.table(smallTable);
      writeRecords(builder, {smallTable}, records);
      // Nothing after the end header is read: not this row, nor a selector 1.
      builder.sync().header(selector, passRows, 1).codes(smallTable, {2, 2, 2}).row(invalidPlane, 3);
      Planes planes(fourBaseWidth, passRows, 7), expected = planes;
      applyRecords(expected, {smallTable}, records);
      EXPECT_EQ(decode(builder.blocks(), planes).result, RCOK) << passRows << " selector " << selector;
      EXPECT_TRUE(planes == expected) << passRows << " selector " << selector;
    }
  }
}

TEST(ResidualRows, ChrominanceRowNumbersAreHalved) {
  const std::vector<RowRecord> records = {{chroma1Plane, 7, {0, 0}}, {chroma2Plane, 6, {1}}, {chroma2Plane, 7, {0}}};
  Planes planes(sixteenBaseWidth, fourBaseRows, 30);
  EXPECT_EQ(decode(section(threeTables, records, fourBaseRows), planes).result, RCOK);
  EXPECT_EQ(planes.at(chroma1Plane, 3, 0), 32);
  EXPECT_EQ(planes.at(chroma1Plane, 3, 1), 32);
  EXPECT_EQ(planes.at(chroma2Plane, 3, 0), 26);  // 30 - 7 from row 6, then + 3 from row 7
  Planes expected(sixteenBaseWidth, fourBaseRows, 30);
  expected.at(chroma1Plane, 3, 0) = 32, expected.at(chroma1Plane, 3, 1) = 32, expected.at(chroma2Plane, 3, 0) = 26;
  EXPECT_TRUE(planes == expected);
}

TEST(ResidualRows, AnUnmatchedCodeSkipsToTheNextSyncPattern) {
  // 00 -> +1 and 01 -> +2; nothing starts with 1.
  const Table table = {codeEntry(2, 0b00, +1), codeEntry(2, 0b01, +2)};
  const Bytes bytes = SectionBuilder()
                          .table(table)
                          .row(lumaPlane, 2)
                          .codes(table, {0, 1})
                          .bits(0b1, 1)                // no entry matches here
                          .filler({0x00, 0x5A, 0x13})  // skipped
                          .codes(table, {1, 1})        // skipped too
                          .bits(0b101, 3)
                          .row(lumaPlane, 3)
                          .codes(table, {1, 0, 1})
                          .end(fourBaseRows)
                          .blocks();
  Planes planes(fourBaseWidth, fourBaseRows, 40);
  EXPECT_EQ(decode(bytes, planes).result, RCOK);
  const std::uint8_t row2[] = {41, 42, 40}, row3[] = {42, 41, 42, 40};
  for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(planes.at(lumaPlane, 2, x), row2[x]) << x;
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(planes.at(lumaPlane, 3, x), row3[x]) << x;
}

TEST(ResidualRows, UndecodableRowHeadersFail) {
  struct Case {
    const char* name;
    std::uint32_t width;
    std::vector<Table> tables;
    RowRecord record;
  } cases[] = {
      {"selector 1", sixteenBaseWidth, threeTables, {invalidPlane, 4, {0}}},
      {"selector 1 beyond the plane", sixteenBaseWidth, threeTables, {invalidPlane, 3000, {0}}},
      {"chroma 1 without its table", fourBaseWidth, {smallTable}, {chroma1Plane, 4, {0}}},
      {"chroma 2 without its table", fourBaseWidth, {smallTable}, {chroma2Plane, 4000, {0}}},
  };
  for (const Case& c : cases) {
    SectionBuilder builder;
    for (const Table& table : c.tables) builder.table(table);
    builder.row(lumaPlane, 0).codes(smallTable, {0}).row(c.record.selector, c.record.rowNumber).codes(smallTable, {0});
    Planes planes(c.width, fourBaseRows, 9);
    EXPECT_EQ(decode(builder.end(fourBaseRows).blocks(), planes).result, BADI) << c.name;
  }
}

// Codes beyond the row width of the pass and rows beyond its plane height are
// decoded and dropped; the rows after them still decode.
TEST(ResidualRows, WritesStayInsideThePicture) {
  struct Case {
    const char* name;
    std::uint32_t width, passRows;
    std::vector<RowRecord> records;
  } cases[] = {
      {"last luminance row, 1536 wide", fourBaseWidth, fourBaseRows, {{lumaPlane, 1023, repeated(0, 1536 + 40)}}},
      {"luminance row spilling into the next", fourBaseWidth, fourBaseRows, {{lumaPlane, 10, repeated(2, 1536 + 10)}}},
      {"4Base row in a 3072 stride", sixteenBaseWidth, fourBaseRows, {{lumaPlane, 0, repeated(0, 1600)}}},
      {"last chrominance rows",
       sixteenBaseWidth,
       fourBaseRows,
       {{chroma1Plane, 1023, repeated(2, 800)}, {chroma2Plane, 1022, repeated(1, 800)}}},
      {"rows beyond the plane",
       sixteenBaseWidth,
       fourBaseRows,
       {{lumaPlane, 1025, repeated(0, 20)},
        {lumaPlane, 8191, {0}},
        {chroma1Plane, 1025, repeated(0, 9)},
        {chroma2Plane, 5000, {1}}}},
      {"16Base rows",
       sixteenBaseWidth,
       sixteenBaseRows,
       {{lumaPlane, 2047, repeated(1, 3072 + 9)},
        {chroma1Plane, 2046, repeated(0, 1536 + 3)},
        {lumaPlane, 2049, {0}},
        {chroma2Plane, 2047, repeated(0, 1537)}}},
  };
  for (const Case& c : cases) {
    const bool threePlanes = c.width > fourBaseWidth;
    const std::vector<Table> tables = threePlanes ? threeTables : std::vector<Table>{smallTable};
    // Rows that follow, to show that the pass goes on.
    std::vector<RowRecord> records = c.records;
    records.push_back({lumaPlane, 1, {2, 1, 0}});
    if (threePlanes) records.insert(records.end(), {{chroma1Plane, 1, {0}}, {chroma2Plane, 0, {0}}});
    Planes planes(c.width, c.passRows, 128), expected = planes;
    applyRecords(expected, tables, records);
    EXPECT_EQ(decode(section(tables, records, c.passRows), planes).result, RCOK) << c.name;
    EXPECT_TRUE(planes == expected) << c.name;
  }
  // The model's bound, checked by hand on one case: row 11 keeps its samples.
  Planes planes(fourBaseWidth, fourBaseRows, 128);
  decode(section({smallTable}, {{lumaPlane, 10, repeated(2, 1536 + 10)}}, fourBaseRows), planes);
  EXPECT_EQ(planes.at(lumaPlane, 10, 1535), 133);
  EXPECT_EQ(planes.at(lumaPlane, 11, 0), 128);
}

// ---------------------------------------------------------------------------
// Input: the refill rule and the ends of the stream

// After the end header's first 16 bits the window still holds 25 bits, so the
// pass has fetched ceil((S + 16 + 25) / 8) bytes, S being the bit at which the
// end header's sync pattern starts, and read them in whole blocks.
std::size_t blocksReadUpToEnd(std::uint64_t endSyncBit) {
  const std::uint64_t bytes = (endSyncBit + 16 + 25 + 7) / 8;
  return static_cast<std::size_t>((bytes + blockSize - 1) / blockSize);
}

TEST(ResidualInput, ThePassReadsExactlyTheBlocksTheRefillRuleNeeds) {
  // A 1-entry table is 5 bytes; the filler moves the end header about.
  struct Case {
    std::size_t filler;
    std::uint32_t leadBits;
    std::size_t blocks;  // worked out by hand
  } cases[] = {
      {0, 0, 1},     // everything in the first block
      {2037, 7, 1},  // the window's 25 bits end exactly with the first block
      {2038, 0, 2},  // the end header ends with the first block, the window needs one byte more
      {2042, 0, 2},  // the end header straddles the block boundary
      {4000, 3, 2},  // well inside the second block
      {4085, 7, 2},  // the window ends exactly with the second block
      {4086, 0, 3},  // one byte into the third
  };
  for (const Case& c : cases) {
    SectionBuilder builder;
    builder.table({codeEntry(1, 0, 1)}).zeroBytes(c.filler).bits(0, c.leadBits);
    const std::uint64_t endSync = builder.bitPosition();
    ASSERT_EQ(blocksReadUpToEnd(endSync), c.blocks) << c.filler;
    builder.end(fourBaseRows);
    Bytes bytes = builder.blocks(blockSize);  // a whole block more than needed

    Planes planes(fourBaseWidth, fourBaseRows, 0);
    const Outcome outcome = decode(bytes, planes);
    EXPECT_EQ(outcome.result, RCOK) << c.filler;
    EXPECT_EQ(outcome.position, static_cast<std::int32_t>(c.blocks * blockSize)) << c.filler;

    bytes.resize(c.blocks * blockSize);
    EXPECT_EQ(decode(bytes, planes).result, RCOK) << c.filler << " in exactly its blocks";
    bytes.resize(c.blocks * blockSize - 1);
    EXPECT_EQ(decode(bytes, planes).result, BADI) << c.filler << " a byte short";
  }
}

TEST(ResidualInput, SectionsWithoutAnEndHeaderFail) {
  SectionBuilder tablesOnly;
  tablesOnly.table(smallTable).table(chroma1Table).table(chroma2Table);
  SectionBuilder syncs = tablesOnly;
  for (int i = 0; i < 3000; ++i) syncs.sync();
  SectionBuilder rows = tablesOnly;
  writeRecords(rows, threeTables, {{lumaPlane, 0, {0, 1}}, {chroma1Plane, 2, {2}}});
  SectionBuilder cutTable;
  cutTable.table(smallTable);
  // The end header lies in the second block, which is missing.
  SectionBuilder endInSecondBlock = rows;
  Bytes firstBlockOnly = endInSecondBlock.zeroBytes(3000).end(fourBaseRows).blocks();
  firstBlockOnly.resize(blockSize);
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"a table cut short", Bytes(cutTable.bytes().begin(), cutTable.bytes().end() - 2)},
      {"only filler", SectionBuilder(tablesOnly).zeroBytes(3 * blockSize).blocks()},
      {"only one bits", Bytes(3 * blockSize, 0xFF)},
      {"only sync patterns", syncs.blocks()},
      {"rows, then the data ends", rows.blocks()},
      {"the block of the end header missing", firstBlockOnly},
  };
  for (const Case& c : cases) {
    Planes planes(sixteenBaseWidth, fourBaseRows, 0);
    EXPECT_EQ(decode(c.bytes, planes).result, BADI) << c.name;
  }
}

struct Geometry {
  std::uint32_t width, passRows;
} const geometries[] = {
    {fourBaseWidth, fourBaseRows}, {sixteenBaseWidth, fourBaseRows}, {sixteenBaseWidth, sixteenBaseRows}};

// The longest section a picture can have: three tables of 256 entries with
// filler to the end of the second block, then every row of the pass once
// (luminance only when one table is read, since a chrominance row would then
// fail), every sample coded by a 16-bit code, and `surplusCodes` 16-bit zero
// codes after the last row, which are dropped.
struct LongestSection {
  SectionBuilder builder;
  Planes expected;
  std::uint64_t endSync = 0;
};

LongestSection longestSection(std::uint32_t width, std::uint32_t passRows) {
  // Entry i has the code i: the top 8 bits are 0, so no code sequence holds a
  // sync pattern, and the table's own bytes hold none either.
  std::vector<Table> tables(3);
  for (std::uint32_t t = 0; t < 3; ++t)
    for (std::uint32_t i = 0; i < 256; ++i) tables[t].push_back(codeEntry(16, i, static_cast<int>((i * 7 + t) % 9) - 4));
  LongestSection made{SectionBuilder(), Planes(width, passRows, 100)};
  SectionBuilder& builder = made.builder;
  for (const Table& table : tables) builder.table(table);
  builder.zeroBytes(2 * blockSize - builder.bytes().size());
  const bool threeTables = width > fourBaseWidth;
  const std::uint32_t lumaWidth = passRows * 3 / 2;
  auto writeRow = [&](std::uint32_t selector, std::uint32_t rowNumber, std::uint32_t planeRow, std::uint32_t samples) {
    const Table& table = tableFor(tables, selector);
    builder.row(selector, rowNumber);
    for (std::uint32_t x = 0; x < samples; ++x) {
      const CodeEntry& entry = table[(x * 31 + rowNumber) % 256];
      builder.code(entry);
      std::uint8_t& sample = made.expected.at(selector, planeRow, x);
      sample = clamped(sample + entry.delta);
    }
  };
  for (std::uint32_t row = 0; row < passRows; ++row) writeRow(lumaPlane, row, row, lumaWidth);
  if (threeTables)
    for (std::uint32_t selector : {chroma1Plane, chroma2Plane})
      for (std::uint32_t row = 0; row < passRows / 2; ++row) writeRow(selector, 2 * row, row, lumaWidth / 2);
  made.endSync = builder.bitPosition();
  return made;
}

// A section that holds every row of its picture decodes; one that needs a
// single block more (codes beyond the last row) is BADI, with the data there
// and the pass stopped at the limit. The blocks a pass reads up to its end
// header follow from the refill rule (blocksReadUpToEnd).
TEST(ResidualInput, APassReadsNoFurtherThanTheLongestSectionOfItsPicture) {
  for (const Geometry& geometry : geometries) {
    const std::string what = std::to_string(geometry.width) + " wide, " + std::to_string(geometry.passRows) + " rows";
    const std::uint32_t limit = pcd::longestSectionBlocks(geometry.width, geometry.passRows);
    const LongestSection longest = longestSection(geometry.width, geometry.passRows);
    ASSERT_LE(blocksReadUpToEnd(longest.endSync), limit) << what << ": the longest section is beyond the limit";
    // The most 16-bit codes after it that still end within `limit` blocks.
    const std::uint64_t lastEndSync = std::uint64_t{limit} * blockSize * 8 - 16 - 25;
    const std::uint64_t surplusAtLimit = (lastEndSync - longest.endSync) / 16;
    struct Case {
      std::uint64_t surplusCodes;
      ResultCode result;
      std::size_t position;  // in blocks
    } cases[] = {
        {0, RCOK, blocksReadUpToEnd(longest.endSync)},
        {surplusAtLimit, RCOK, limit},
        {surplusAtLimit + 1, BADI, limit},
    };
    for (const Case& c : cases) {
      SectionBuilder builder = longest.builder;
      for (std::uint64_t i = 0; i < c.surplusCodes; ++i) builder.bits(0, 16);
      ASSERT_EQ(blocksReadUpToEnd(builder.bitPosition()), c.result == RCOK ? c.position : limit + 1) << what;
      Planes planes(geometry.width, geometry.passRows, 100);
      const Outcome outcome = decode(builder.end(geometry.passRows).blocks(4 * blockSize), planes);
      EXPECT_EQ(outcome.result, c.result) << what << ", " << c.surplusCodes << " surplus codes";
      EXPECT_EQ(outcome.position, static_cast<std::int32_t>(c.position * blockSize)) << what;
      EXPECT_TRUE(planes == longest.expected) << what << ", " << c.surplusCodes << " surplus codes";
    }
  }
}

// Sections that never end stop at the limit, whatever the file holds beyond
// it: surplus codes of one row (the search for the next sync pattern is the
// table's only other way out), filler, one bits, sync patterns that find
// nothing to decode, and row headers beyond the plane.
TEST(ResidualInput, EndlessSectionsStopAtTheLimit) {
  const Table oneBitCode = {codeEntry(1, 0, +1)};
  struct Case {
    const char* name;
    Bytes start;                  // tables and what precedes the endless part
    std::vector<std::uint8_t> pattern;  // repeated far past the limit
  } cases[] = {
      {"one row of surplus codes", SectionBuilder().table(oneBitCode).table(oneBitCode).table(oneBitCode).row(0, 5).bytes(),
       {0x00}},
      {"filler", SectionBuilder().table(smallTable).table(chroma1Table).table(chroma2Table).bytes(), {0x00}},
      {"one bits", SectionBuilder().table(smallTable).table(chroma1Table).table(chroma2Table).bytes(), {0xFF}},
      {"sync patterns, each with a far row and an unmatched code",
       SectionBuilder().table(smallTable).table(chroma1Table).table(chroma2Table).bytes(), {0xFF, 0xFF, 0xFE, 0x3F}},
      {"rows beyond the plane", SectionBuilder().table(smallTable).table(chroma1Table).table(chroma2Table).bytes(),
       {0xFF, 0xFF, 0xFE, 0x3F, 0xFE, 0x00}},
  };
  for (const Geometry& geometry : {Geometry{fourBaseWidth, fourBaseRows}, Geometry{sixteenBaseWidth, sixteenBaseRows}}) {
    const std::uint32_t limit = pcd::longestSectionBlocks(geometry.width, geometry.passRows);
    for (const Case& c : cases) {
      Bytes bytes = c.start;
      bytes.reserve(std::size_t{limit + 40} * blockSize);
      while (bytes.size() < std::size_t{limit + 40} * blockSize)
        bytes.insert(bytes.end(), c.pattern.begin(), c.pattern.end());
      Planes planes(geometry.width, geometry.passRows, 100);
      const Outcome outcome = decode(bytes, planes);
      EXPECT_EQ(outcome.result, BADI) << c.name << ", " << geometry.passRows << " rows";
      EXPECT_EQ(outcome.position, static_cast<std::int32_t>(limit * blockSize)) << c.name << ", " << geometry.passRows;
    }
  }
}

// ---------------------------------------------------------------------------
// Progress and memory

std::vector<std::int32_t> progressCalls;

std::uint8_t KELP_CDECL recordProgress(kelp::ProgressInfo* info) {
  progressCalls.push_back(info->current);
  return 0;  // a cancel, which the pass does not heed
}

TEST(ResidualProgress, OneReportAtTheEndOfASuccessfulPass) {
  struct Case {
    std::uint32_t passRows, total, interval;
    bool complete;
    std::vector<std::int32_t> reports;
  } cases[] = {
      {fourBaseRows, 2048, 93, true, {1024}},    {sixteenBaseRows, 2048, 93, true, {2048}},
      {fourBaseRows, 1024, 102, true, {512}},    {fourBaseRows, 4096, 91, true, {2048}},
      {sixteenBaseRows, 4096, 91, true, {4096}}, {fourBaseRows, 1024, 0, true, {}},
      {fourBaseRows, 1024, 102, false, {}},
  };
  for (const Case& c : cases) {
    kelp::ProgressInfo info(c.total, 0, "loading...");
    const kelp::ProgressReporter progress{recordProgress, &info, c.interval};
    Bytes bytes = section({smallTable}, {{lumaPlane, 0, {0}}}, c.passRows);
    if (!c.complete) bytes.resize(4);
    progressCalls.clear();
    Planes planes(fourBaseWidth, c.passRows, 0);
    EXPECT_EQ(decode(bytes, planes, progress).result, c.complete ? RCOK : BADI);
    EXPECT_EQ(progressCalls, c.reports) << c.passRows << " of " << c.total << ", interval " << c.interval;
  }
}

TEST(ResidualMemory, FailedAllocationsReleaseEverything) {
  Table large;
  for (std::uint32_t i = 0; i < 200; ++i) large.push_back(codeEntry(8, i, 1));
  const std::vector<Table> tables = {large, chroma1Table, chroma2Table};
  const std::vector<RowRecord> records = {{lumaPlane, 0, {0, 199}}, {chroma2Plane, 0, {1}}};
  const Bytes bytes = section(tables, records, fourBaseRows);
  Planes expected(sixteenBaseWidth, fourBaseRows, 10);
  applyRecords(expected, tables, records);

  platform::faults::reset();
  const long held = platform::faults::outstandingBlocks();
  {
    // The block buffer is the first allocation: OMEM before anything is read.
    platform::faults::failAfter(0);
    VMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    Planes planes(sixteenBaseWidth, fourBaseRows, 10);
    EXPECT_EQ(pcd::decodeResiduals(stream, planes.width, planes.passRows, planes.luma.data(), planes.chroma1.data(),
                                   planes.chroma2.data(), noProgress),
              OMEM);
    EXPECT_EQ(stream.tell(), 0);
    EXPECT_EQ(platform::faults::outstandingBlocks(), held);
  }
  int thrown = 0;
  for (long k = 1;; ++k) {
    platform::faults::reset();
    platform::faults::failAfter(k);
    Planes planes(sixteenBaseWidth, fourBaseRows, 10);
    bool failed = false;
    try {
      const Outcome outcome = decode(bytes, planes);
      EXPECT_EQ(outcome.result, RCOK) << k;
    } catch (const gen::genlib_out_of_memory&) {
      failed = true;
      ++thrown;
    }
    const long allocations = platform::faults::allocationCount();
    platform::faults::reset();
    EXPECT_EQ(platform::faults::outstandingBlocks(), held) << "failing allocation " << k;
    if (!failed) {
      EXPECT_LE(allocations, k) << "no failure although allocation " << k << " was made";
      EXPECT_TRUE(planes == expected);
      break;
    }
  }
  // Three tables, their growth and their lookups.
  EXPECT_GE(thrown, 4);
}

// ---------------------------------------------------------------------------
// Random sections: decoded as written, and damaged ones never write outside

// A prefix-free table of `count` entries in shuffled order. Its Kraft sum
// stays below 1, so no code is all one bits and no run of codes can look like
// a sync pattern.
Table randomTable(std::mt19937& random, std::uint32_t count) {
  std::uint32_t shortest = 1;
  while ((1u << shortest) < count + 1) ++shortest;
  std::vector<std::uint32_t> lengths(count);
  for (std::uint32_t& length : lengths) length = shortest + random() % (17 - shortest);
  std::sort(lengths.begin(), lengths.end());
  Table table;
  std::uint32_t code = 0, previous = lengths.front();
  for (std::uint32_t length : lengths) {
    code <<= length - previous;
    previous = length;
    table.push_back(codeEntry(length, code++, static_cast<int>(random() % 256) - 128));
  }
  std::shuffle(table.begin(), table.end(), random);
  return table;
}

struct RandomSection {
  std::vector<Table> tables;
  std::vector<RowRecord> records;
  Bytes bytes;
  std::uint64_t endSync;
};

RandomSection randomSection(std::mt19937& random, std::uint32_t width, std::uint32_t passRows) {
  RandomSection made;
  const std::uint32_t tableCount = width <= fourBaseWidth ? 1 : 3;
  for (std::uint32_t t = 0; t < tableCount; ++t) {
    const std::uint32_t choice = random() % 4;
    made.tables.push_back(randomTable(random, choice == 0 ? 1 : choice == 1 ? 256 : 1 + random() % 64));
  }
  const std::uint32_t lumaWidth = passRows * 3 / 2;
  const std::uint32_t recordCount = 1 + random() % 24;
  for (std::uint32_t r = 0; r < recordCount; ++r) {
    RowRecord record;
    const std::uint32_t selectors[] = {lumaPlane, chroma1Plane, chroma2Plane};
    record.selector = selectors[random() % tableCount];
    const std::uint32_t rowChoice = random() % 8;
    record.rowNumber = rowChoice == 0   ? passRows - 1
                       : rowChoice == 1 ? passRows + 1 + random() % (8191 - passRows)
                                        : random() % passRows;
    const std::uint32_t rowWidth = record.selector == lumaPlane ? lumaWidth : lumaWidth / 2;
    const std::uint32_t codeCount = random() % 10 == 0 ? rowWidth + random() % 50 : random() % 60;
    const Table& table = tableFor(made.tables, record.selector);
    for (std::uint32_t i = 0; i < codeCount; ++i) record.entries.push_back(random() % table.size());
    made.records.push_back(record);
  }
  SectionBuilder builder;
  for (const Table& table : made.tables) builder.table(table);
  // Filler without a run of 23 one bits, then the first sync at any bit.
  for (std::uint32_t i = random() % 40; i > 0; --i) builder.bits(random() % 0x80, 8);
  builder.bits(0, random() % 8);
  writeRecords(builder, made.tables, made.records);
  made.endSync = builder.bitPosition();
  builder.end(passRows);
  made.bytes = builder.blocks(1 + random() % 3000);
  return made;
}

// Random samples, a few thousand of them tiled over the planes.
Planes randomPlanes(std::mt19937& random, std::uint32_t width, std::uint32_t passRows) {
  Bytes tile(4099);
  for (std::uint8_t& sample : tile) sample = static_cast<std::uint8_t>(random());
  Planes planes(width, passRows, 0);
  for (std::vector<std::uint8_t>* plane : {&planes.luma, &planes.chroma1, &planes.chroma2})
    for (std::size_t i = 0; i < plane->size(); ++i) (*plane)[i] = tile[i % tile.size()];
  return planes;
}

TEST(ResidualRandom, SectionsDecodeAsWritten) {
  std::mt19937 random(2024);
  for (const Geometry& geometry : geometries) {
    for (int round = 0; round < 12; ++round) {
      const RandomSection made = randomSection(random, geometry.width, geometry.passRows);
      Planes planes = randomPlanes(random, geometry.width, geometry.passRows), expected = planes;
      applyRecords(expected, made.tables, made.records);
      const Outcome outcome = decode(made.bytes, planes);
      ASSERT_EQ(outcome.result, RCOK) << geometry.width << "/" << geometry.passRows << " round " << round;
      EXPECT_TRUE(planes == expected) << geometry.width << "/" << geometry.passRows << " round " << round;
      EXPECT_EQ(outcome.position, static_cast<std::int32_t>(blocksReadUpToEnd(made.endSync) * blockSize));
    }
  }
}

// Flipped bits and cut sections end in RCOK or BADI and leave every sample
// outside the picture of the pass as it was (the planes themselves are exactly
// as large as the pass needs, for AddressSanitizer).
TEST(ResidualRandom, DamagedSectionsStayInsideThePicture) {
  std::mt19937 random(99);
  const std::uint32_t width = sixteenBaseWidth, passRows = fourBaseRows;
  const Planes original = randomPlanes(random, width, passRows);
  int succeeded = 0, failed = 0;
  for (int round = 0; round < 150; ++round) {
    RandomSection made = randomSection(random, width, passRows);
    Bytes& bytes = made.bytes;
    if (round % 5 == 0) {
      bytes.resize(random() % (bytes.size() + 1));
    } else {
      for (std::uint32_t flips = 1 + random() % 8; flips > 0; --flips)
        bytes[random() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    Planes planes = original;
    const ResultCode result = decode(bytes, planes).result;
    ASSERT_TRUE(result == RCOK || result == BADI) << round;
    (result == RCOK ? succeeded : failed)++;
    for (std::uint32_t row = 0; row < passRows; ++row) {
      const std::size_t start = std::size_t{row} * width;
      ASSERT_TRUE(std::equal(planes.luma.begin() + start + 1536, planes.luma.begin() + start + width,
                             original.luma.begin() + start + 1536))
          << "luminance row " << row << ", round " << round;
      if (row >= passRows / 2) continue;
      ASSERT_TRUE(std::equal(planes.chroma1.begin() + start + 768, planes.chroma1.begin() + start + width,
                             original.chroma1.begin() + start + 768))
          << "chrominance 1 row " << row << ", round " << round;
      ASSERT_TRUE(std::equal(planes.chroma2.begin() + start + 768, planes.chroma2.begin() + start + width,
                             original.chroma2.begin() + start + 768))
          << "chrominance 2 row " << row << ", round " << round;
    }
  }
  EXPECT_GT(succeeded, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
