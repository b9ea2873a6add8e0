// One residual pass, in four steps: read the code tables, find the first sync
// pattern, apply the row records up to the end row header, report.
//
// A section is a bit stream: a table block, filler, then row records (the
// 24-bit sync pattern 0xFFFFFE at any bit position, a 16-bit row header, the
// row's codes packed without gaps) and an end row header whose row number is
// the pass's row count. The stream carries no sample count per row, so a
// damaged section can hold more codes than its row has samples, or a row
// number beyond the plane. Writes are bounded by the row instead: codes
// beyond the row width of the pass, and all codes of a row beyond the pass's
// plane height, are decoded and dropped until the next sync pattern. Neither
// is an error, so the rest of the picture still decodes. Reading is bounded
// by the longest section the pass can meet (longestSectionBlocks): a section
// of endless codes, filler or sync patterns ends with BADI there, however
// long the file is.
//
// Speed: most codes, kept or dropped, are taken in runs of up to four per
// lookup of the top 12 bits of the window, one or two runs per round of the
// loop (the second when the first has the table's usual length, looked up
// beside it) and one whole-word fetch from the block buffer per round, with
// the window in registers (CodeLookup, BitReader).
// The deltas of a row are collected first and added to the row's samples
// when the row record ends (or the pass fails inside it), sixteen at a time
// with saturation. Each sample receives at most one delta per row record and
// records are applied in file order, so the planes end up exactly as if every
// delta were added the moment its code is read.
#include "pcd/residual_decoder.h"

#include "gen/array.h"
#include "pcd/bit_reader.h"
#include "pcd/code_lookup.h"
#include "pcd/layout.h"

#include <emmintrin.h>

#include <cstring>

namespace pcd {
namespace {

using kelp::BADI;
using kelp::OMEM;
using kelp::RCOK;
using kelp::ResultCode;
using CodeTable = gen::array<PCDTable>;

constexpr std::uint32_t tableCount = 3;
// Pictures up to this width carry only the luminance table.
constexpr std::uint32_t widestOneTablePicture = 1536;
constexpr std::uint32_t sixteenBasePassRows = 2048;
constexpr std::uint32_t longestCode = 16;

// The luminance row width of a pass: Photo CD pictures are 3:2, and a row
// never reaches past the stride.
std::uint32_t lumaRowWidthOf(std::uint32_t width, std::uint32_t passRows) {
  const std::uint32_t pictureWidth = passRows / 2 * 3;
  return pictureWidth < width ? pictureWidth : width;
}

struct PassTables {
  PassTables() : tables{{64, 32}, {64, 32}, {64, 32}} {
    for (CodeTable& table : tables) table.reserve(64);
  }
  CodeTable tables[tableCount];
  CodeLookup lookups[tableCount];
};

// The three planes of the pass and the extent of the picture it corrects.
struct PassPlanes {
  std::uint8_t* luma;
  std::uint8_t* chroma1;
  std::uint8_t* chroma2;
  std::uint32_t stride;
  std::uint32_t passRows;
  std::uint32_t lumaRowWidth;
  std::uint32_t chromaRowWidth;
};

// The deltas of the current row record, waiting to be added to its samples:
// room for the widest row a pass corrects.
constexpr std::uint32_t deltaBufferSize = 3072;

struct RowDeltas {
  std::int8_t deltas[deltaBufferSize];
};

// Where the codes of the current row go: deltas collected for the samples
// from `sample` on. Once `samplesLeft` is 0 the codes are still decoded, but
// dropped.
struct RowCursor {
  explicit RowCursor(RowDeltas& buffer) : buffer(buffer.deltas), delta(buffer.deltas) {}

  const CodeTable* table = nullptr;
  const CodeLookup* lookup = nullptr;
  std::int8_t* const buffer;
  std::int8_t* delta;  // the next free slot
  std::uint8_t* sample = nullptr;  // the sample of buffer[0]
  std::uint32_t samplesLeft = 0;   // of the row, collected ones not counted

  std::uint32_t roomInBuffer() const { return static_cast<std::uint32_t>(buffer + deltaBufferSize - delta); }

  // Adds the collected deltas, clamped to 0 to 255, to their samples.
  void applyDeltas();
};

// Offsetting by 128 turns saturation to 0..255 into the signed saturation of
// paddsb.
void addClamped(std::uint8_t* samples, const std::int8_t* deltas, std::uint32_t count) {
  const __m128i offset = _mm_set1_epi8(static_cast<char>(0x80));
  std::uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i before = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), offset);
    const __m128i add = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_xor_si128(_mm_adds_epi8(before, add), offset));
  }
  for (; i < count; ++i) {
    const int value = samples[i] + deltas[i];
    samples[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  }
}

void RowCursor::applyDeltas() {
  const auto collected = static_cast<std::uint32_t>(delta - buffer);
  if (collected > 0) addClamped(sample, buffer, collected);
  sample += collected;
  delta = buffer;
}

bool startsWithSync(std::uint32_t window) { return (window & 0xFFFFFF00u) == (syncPattern << 8); }

std::uint32_t lowByte(std::uint32_t window) { return window & 0xFFu; }

// The table block is read as plain bytes: with 32 valid bits before each
// shift, every shiftOut(8) fetches one byte and every shiftOut(16) two.
ResultCode readTable(BitReader& reader, CodeTable& table) {
  if (!reader.shiftOut(8)) return BADI;
  table.resize(lowByte(reader.window()) + 1, PCDTable{});
  for (std::uint32_t i = 0; i < table.count; ++i) {
    PCDTable& entry = table.data[i];
    if (!reader.shiftOut(8)) return BADI;
    entry.codeLength = static_cast<std::int32_t>(lowByte(reader.window()) + 1);
    if (entry.codeLength > static_cast<std::int32_t>(longestCode)) return BADI;
    if (!reader.shiftOut(16)) return BADI;
    entry.mask = ~((1u << (32 - entry.codeLength)) - 1u);
    // Only the top codeLength bits of the stored code are significant.
    entry.code = (reader.window() << 16) & entry.mask;
    if (!reader.shiftOut(8)) return BADI;
    entry.delta = static_cast<std::int8_t>(lowByte(reader.window()));
  }
  return RCOK;
}

ResultCode readTables(BitReader& reader, std::uint32_t pictureWidth, PassTables& pass) {
  const std::uint32_t tablesInFile = pictureWidth <= widestOneTablePicture ? 1 : tableCount;
  for (std::uint32_t t = 0; t < tablesInFile; ++t) {
    if (readTable(reader, pass.tables[t]) != RCOK) return BADI;
    pass.lookups[t].build(pass.tables[t]);
  }
  // Bring the four bytes after the table block into the window.
  if (!reader.shiftOut(16) || !reader.shiftOut(16)) return BADI;
  return RCOK;
}

// The bit-by-bit step of the sync search, several bits at a time where no
// sync pattern can start in between. With L leading one bits in the window
// (the stream's own: the bits below the valid ones are the stream's or 0):
// below 23, the zero after them is a valid bit (at least 25 are), and every
// pattern starting at or before it would need it to be a one, so the search
// goes on just after it; from 23 on, a pattern can start no earlier than
// L - 23 bits on. Either way the search stops at the same bit as one bit at a
// time, and so has read the same blocks.
std::uint32_t bitsBeforePossibleSync(std::uint32_t window) {
  constexpr std::uint32_t onesInPattern = 23;
  const std::uint32_t leadingOnes = window == 0xFFFFFFFFu ? 32 : static_cast<std::uint32_t>(__builtin_clz(~window));
  const std::uint32_t skip = leadingOnes < onesInPattern ? leadingOnes + 1 : leadingOnes - onesInPattern;
  return skip < longestCode ? skip : longestCode;
}

// Skips to the next sync pattern, which then stands at the top of the window:
// first byte by byte until bits 23 to 12 are all 1, then bit by bit. Every
// step goes through the bit reader, so a search without end stops at the
// pass's block limit.
bool synchronise(BitReader& reader) {
  while ((reader.window() & 0x00FFF000u) != 0x00FFF000u)
    if (!reader.shiftOut(8)) return false;
  while (!startsWithSync(reader.window()))
    if (!reader.shiftOut(bitsBeforePossibleSync(reader.window()))) return false;
  return true;
}

// The plane row that a row header names, with the table of its codes.
struct RowTarget {
  std::uint8_t* plane;
  std::uint32_t planeRow;
  std::uint32_t planeHeight;
  std::uint32_t rowWidth;
  std::uint32_t table;
};

// False for selector 1, which names no plane.
bool selectRow(std::uint32_t selector, std::uint32_t rowNumber, const PassPlanes& planes, RowTarget& target) {
  const std::uint32_t chromaRow = rowNumber / 2;
  const std::uint32_t chromaHeight = planes.passRows / 2;
  switch (selector) {
    case lumaPlane:
      target = {planes.luma, rowNumber, planes.passRows, planes.lumaRowWidth, 0};
      return true;
    case chroma1Plane:
      target = {planes.chroma1, chromaRow, chromaHeight, planes.chromaRowWidth, 1};
      return true;
    case chroma2Plane:
      target = {planes.chroma2, chromaRow, chromaHeight, planes.chromaRowWidth, 2};
      return true;
    default:
      return false;
  }
}

// Points the cursor at the row a row header names. False for selector 1 and
// for a selector whose table holds no entries.
bool startRow(std::uint32_t selector, std::uint32_t rowNumber, const PassTables& pass, const PassPlanes& planes,
              RowCursor& cursor) {
  RowTarget target;
  if (!selectRow(selector, rowNumber, planes, target)) return false;
  if (pass.tables[target.table].count == 0) return false;
  cursor.table = &pass.tables[target.table];
  cursor.lookup = &pass.lookups[target.table];
  cursor.delta = cursor.buffer;
  if (target.planeRow < target.planeHeight) {
    cursor.sample = target.plane + static_cast<std::size_t>(target.planeRow) * planes.stride;
    cursor.samplesLeft = target.rowWidth;
  } else {
    cursor.sample = nullptr;
    cursor.samplesLeft = 0;
  }
  return true;
}

// Valid bits a round needs before it starts: two runs, the second at most 12
// bits on, and the 25 that must remain afterwards, so that taking runs can
// never be the moment at which the refill rule reads the next block. A top-up
// in the middle of a block leaves at least 56.
constexpr std::uint32_t bitsBeforeTwoRuns = 2 * CodeLookup::runBits + BitReader::guaranteedBits;
static_assert(bitsBeforeTwoRuns <= 56 && 56 - 2 * CodeLookup::runBits >= 32);

// Where the deltas of runs go: into the row's buffer while the row and the
// buffer have room for two more runs, or nowhere for codes beyond the row.
// Each kept run stores its four delta slots in one word; the next run
// overwrites what lies past its last code.
struct KeptDeltas {
  std::int8_t* delta;
  std::int8_t* limit;

  void take(const CodeLookup::RunTables& runs, std::uint32_t prefix, std::uint32_t codes) {
    std::memcpy(delta, &runs.deltas[prefix], sizeof(std::uint32_t));
    delta += codes;
  }
  bool full() const { return delta > limit; }
};

struct DroppedDeltas {
  void take(const CodeLookup::RunTables&, std::uint32_t, std::uint32_t) {}
  static bool full() { return false; }
};

// The window of a decoding loop, in registers: with a 64-bit register one
// word, which a top-up fills from the next eight bytes; in a 32-bit build
// two halves, whose top-up with at least 32 valid bits left only reaches the
// low half, from the next four bytes. `shift` takes 1 to 24 bits.
#if UINTPTR_MAX > 0xFFFFFFFFu
struct RunWindow {
  explicit RunWindow(std::uint64_t bits) : bits(bits) {}
  std::uint64_t bits;

  std::uint32_t prefixAt(std::uint32_t offset) const {
    return static_cast<std::uint32_t>((bits << offset) >> (64 - CodeLookup::runBits));
  }
  void shift(std::uint32_t n) { bits <<= n; }
  static constexpr std::size_t fetchBytes = 8;
  // With `count` valid bits, 32 to 62.
  void fill(const std::uint8_t* next, std::uint32_t count) {
    std::uint64_t word;
    std::memcpy(&word, next, sizeof(word));
    bits |= __builtin_bswap64(word) >> count;
  }
  std::uint64_t whole() const { return bits; }
};
#else
struct RunWindow {
  explicit RunWindow(std::uint64_t bits)
      : high(static_cast<std::uint32_t>(bits >> 32)), low(static_cast<std::uint32_t>(bits)) {}
  std::uint32_t high, low;

  std::uint32_t prefixAt(std::uint32_t offset) const {
    const std::uint32_t top = offset == 0 ? high : high << offset | low >> (32 - offset);
    return top >> (32 - CodeLookup::runBits);
  }
  void shift(std::uint32_t n) {
    high = high << n | low >> (32 - n);
    low <<= n;
  }
  static constexpr std::size_t fetchBytes = 4;
  void fill(const std::uint8_t* next, std::uint32_t count) {
    std::uint32_t word;
    std::memcpy(&word, next, sizeof(word));
    low |= __builtin_bswap32(word) >> (count - 32);
  }
  std::uint64_t whole() const { return static_cast<std::uint64_t>(high) << 32 | low; }
};
#endif

// Takes runs of codes that the top 12 bits of the window decide, until
// `deltas` is full or a step needs the step by step path: a run the bits do
// not decide (a sync pattern, a long or unmatched code), or the end of the
// block at hand. Returns `deltas` as the runs left it (held by value, so that
// its pointer stays in a register like the window).
//
// Each round looks up the run at the top of the window and, at once, the run
// that starts the table's usual run length further on; the second is taken
// when the first has that length, and its deltas are stored anyway, past the
// first run's codes, where the next round overwrites them when it is not. So
// the loop waits for the table once for one or two runs. In the middle of a
// block every round first tops the window up from a whole word of the block
// (at least 32 valid bits remain after every round, so that the round's 24
// bits are valid, and at least 56 after the top-up, so that 32 remain); the
// top-up does not wait for the lookups, only the shift by the runs' length
// does.
template <typename Deltas>
Deltas takeRuns(BitReader& reader, const CodeLookup& lookup, Deltas deltas) {
  BitReader::Window& state = reader.windowState();
  state.topUp();
  if (state.count < bitsBeforeTwoRuns) return deltas;
  const CodeLookup::RunTables& runs = lookup.runTables();
  const std::uint32_t usual = lookup.usualRunLength();
  RunWindow window(state.bits);
  std::uint32_t count = state.count;
  const std::uint8_t* next = state.next;
  const std::uint8_t* const lastWord = state.end - RunWindow::fetchBytes;
  for (;;) {
    const std::uint32_t prefix = window.prefixAt(0);
    const std::uint32_t shape = runs.shapes[prefix];
    if (shape == 0) break;
    const std::uint32_t after = window.prefixAt(usual);
    // Near the end of the block a round goes on without a top-up while the
    // window holds the 49 bits it needs (the first round always does).
    if (next <= lastWord) {
      window.fill(next, count);
      next += (63 - count) >> 3;
      count |= 56;
    } else if (count < bitsBeforeTwoRuns) {
      break;
    }
    // Whether the second run is taken follows the picture's bits, which no
    // branch predictor foresees: it is chosen by masks instead.
    const std::uint32_t both = 0u - static_cast<std::uint32_t>(CodeLookup::hasUsualLength(shape));
    deltas.take(runs, prefix, CodeLookup::runCodes(shape));
    deltas.take(runs, after, CodeLookup::runCodes(runs.shapes[after]) & both);
    const std::uint32_t length = CodeLookup::runLength(shape) + (runs.lengths[after] & both);
    window.shift(length);
    count -= length;
    if (deltas.full()) break;
  }
  state.bits = window.whole();
  state.count = count;
  state.next = next;
  return deltas;
}

// The runs of the row at the cursor: collected while the row has samples
// left, and once it has none (codes beyond its width, or a row beyond the
// plane) decoded and dropped the same way, so that a section of surplus
// codes costs no more than one of kept ones.
void collectRuns(BitReader& reader, RowCursor& cursor) {
  if (cursor.samplesLeft == 0) {
    takeRuns(reader, *cursor.lookup, DroppedDeltas{});
    return;
  }
  const std::uint32_t room = cursor.samplesLeft < cursor.roomInBuffer() ? cursor.samplesLeft : cursor.roomInBuffer();
  if (room < 2 * CodeLookup::longestRun) return;
  std::int8_t* const start = cursor.delta;
  const KeptDeltas kept = takeRuns(reader, *cursor.lookup, KeptDeltas{start, start + (room - 2 * CodeLookup::longestRun)});
  cursor.delta = kept.delta;
  cursor.samplesLeft -= static_cast<std::uint32_t>(kept.delta - start);
}

// One code the step by step way: collected, or dropped beyond the row.
void collectCode(RowCursor& cursor, std::int8_t delta) {
  if (cursor.samplesLeft == 0) return;
  if (cursor.roomInBuffer() == 0) cursor.applyDeltas();
  *cursor.delta++ = delta;
  --cursor.samplesLeft;
}

// Reads row records until the end row header. The pass starts synchronised,
// so a row header always comes before the first code. Runs of codes go the
// fast way; every other step (row headers, codes the runs leave out, the
// ends of rows and blocks) goes one code at a time, exactly by the rule.
ResultCode readRecords(BitReader& reader, const PassTables& pass, const PassPlanes& planes, RowCursor& cursor) {
  if (!synchronise(reader)) return BADI;
  for (;;) {
    if (startsWithSync(reader.window())) {
      cursor.applyDeltas();
      if (!reader.shiftOut(16)) return BADI;
      const std::uint32_t rowNumber = (reader.window() >> 9) & 0x1FFFu;
      // The end header's plane selector and everything after it stay unread.
      if (rowNumber == planes.passRows) return RCOK;
      if (!reader.shiftOut(8)) return BADI;
      const std::uint32_t selector = reader.window() >> 30;
      if (!reader.shiftOut(16)) return BADI;
      if (!startRow(selector, rowNumber, pass, planes, cursor)) return BADI;
      collectRuns(reader, cursor);
      continue;
    }
    const std::uint32_t match = cursor.lookup->find(reader.window());
    if (match == CodeLookup::noMatch) {
      if (!synchronise(reader)) return BADI;
      continue;
    }
    const PCDTable& entry = cursor.table->data[match];
    collectCode(cursor, entry.delta);
    if (!reader.shiftOut(static_cast<std::uint32_t>(entry.codeLength))) return BADI;
    collectRuns(reader, cursor);
  }
}

// The deltas of the record in which the pass stopped are added whatever the
// outcome: a failed pass leaves the planes as the codes read so far made them.
ResultCode decodeRows(BitReader& reader, const PassTables& pass, const PassPlanes& planes) {
  RowDeltas deltas;
  RowCursor cursor(deltas);
  const ResultCode result = readRecords(reader, pass, planes, cursor);
  cursor.applyDeltas();
  return result;
}

// One report at the end of a successful pass; its answer is ignored, so the
// pass cannot be cancelled.
void reportCompletion(const kelp::ProgressReporter& progress, std::uint32_t passRows) {
  if (!progress.enabled()) return;
  const std::uint32_t total = progress.info->total;
  progress.report(static_cast<std::int32_t>(passRows == sixteenBasePassRows ? total : total / 2));
}

}  // namespace

// The longest section a pass can meet, in bits and then in whole blocks:
//
//   table block   at most three tables of 1 + 256 x 4 bytes (a 1536-wide
//                 picture reads one and passes over the other two as
//                 filler), 3075 bytes; with the filler after it, up to the
//                 end of the block in which it ends: 2 blocks, 4096 bytes;
//   row records   every row of the pass once: passRows luminance rows of
//                 lumaRowWidth samples and passRows / 2 rows of each
//                 chrominance plane of half that width, so passRows x 2
//                 records holding passRows x 3/2 x lumaRowWidth samples; each
//                 record a 24-bit sync pattern, a 16-bit header and one code
//                 of at most 16 bits per sample;
//   end header    sync pattern and row number, 40 bits, after which the
//                 refill rule has fetched at most 25 bits more.
//
// 4Base: (1024 x 2 x 40 + 1024 x 3/2 x 1536 x 16 + 40 + 25) bits = 4,728,841
// bytes, with the table block 4,732,937 bytes: 2312 blocks (4.7 MB).
// 16Base: 2048 x 2 x 40 + 2048 x 3/2 x 3072 x 16 + 65 bits = 18,894,857
// bytes, with the table block 9229 blocks (18.9 MB). Codes beyond a row, rows
// beyond the plane and rows that come twice are damage, which may be read up
// to this limit.
std::uint32_t longestSectionBlocks(std::uint32_t width, std::uint32_t passRows) {
  constexpr std::uint64_t tableBlockBytes = 2 * BitReader::blockSize;
  constexpr std::uint64_t recordBits = 24 + 16;
  const std::uint64_t lumaRowWidth = lumaRowWidthOf(width, passRows);
  const std::uint64_t samples = passRows * lumaRowWidth + passRows * (lumaRowWidth / 2);
  const std::uint64_t rowBits = 2 * passRows * recordBits + samples * longestCode;
  const std::uint64_t bits = rowBits + recordBits + BitReader::guaranteedBits;
  const std::uint64_t bytes = tableBlockBytes + (bits + 7) / 8;
  return static_cast<std::uint32_t>((bytes + BitReader::blockSize - 1) / BitReader::blockSize);
}

ResultCode decodeResiduals(VStream& stream, std::uint32_t width, std::uint32_t passRows, std::uint8_t* luma,
                           std::uint8_t* chroma1, std::uint8_t* chroma2, const kelp::ProgressReporter& progress) {
  BitReader reader(stream, longestSectionBlocks(width, passRows));
  if (!reader.hasBlockBuffer()) return OMEM;
  PassTables pass;
  const std::uint32_t lumaRowWidth = lumaRowWidthOf(width, passRows);
  const PassPlanes planes{luma, chroma1, chroma2, width, passRows, lumaRowWidth, lumaRowWidth / 2};

  if (readTables(reader, width, pass) != RCOK) return BADI;
  if (decodeRows(reader, pass, planes) != RCOK) return BADI;
  reportCompletion(progress, passRows);
  return RCOK;
}

}  // namespace pcd
