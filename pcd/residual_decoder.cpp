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
// the window in registers (CodeLookup, BitReader); and most row records are
// decoded two at a time, the next one beside the current one (see "Two row
// records side by side" below).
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

// The row's samples are added to once its record ends, a few thousand
// rounds later: asked for now, they are in the cache by then, and the
// rounds do not wait for them.
void prefetchRow(const std::uint8_t* samples, std::uint32_t count) {
  constexpr std::uint32_t cacheLine = 64;
  for (std::uint32_t offset = 0; offset < count; offset += cacheLine)
    _mm_prefetch(reinterpret_cast<const char*>(samples + offset), _MM_HINT_T0);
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
    prefetchRow(cursor.sample, target.rowWidth);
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

  void take(std::uint32_t deltas, std::uint32_t codes) {
    std::memcpy(delta, &deltas, sizeof(deltas));
    delta += codes;
  }
  bool full() const { return delta > limit; }
};

struct DroppedDeltas {
  void take(std::uint32_t, std::uint32_t) {}
  static bool full() { return false; }
};

// Where the runs of a row go and the tables they come from, with the part of
// a round that follows its two lookups.
template <typename Deltas>
struct RunTaker {
  Deltas deltas;
  const CodeLookup::RunTables& runs;
  const std::uint32_t usual;

  bool hasRun(std::uint32_t prefix) const { return runs.lengths[prefix] != 0; }

  // The deltas of the run at `prefix` and, when that run has the usual
  // length, of the run at `after`; returns the bits they take. Whether the
  // second run is taken follows the picture's bits, which no branch
  // predictor foresees: it is chosen by a mask instead.
  std::uint32_t take(std::uint32_t prefix, std::uint32_t after) {
    const std::uint32_t both = runs.usual[prefix];
    deltas.take(runs.deltas[prefix], runs.codes[prefix]);
    deltas.take(runs.deltas[after], runs.codes[after] & both);
    return runs.lengths[prefix] + (runs.lengths[after] & both);
  }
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
// bytes at hand (the block, or the bytes read ahead). Returns `deltas` as the runs left it (held by value, so that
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
Deltas takeRuns(BitReader::Window& state, const CodeLookup& lookup, Deltas deltas) {
  state.topUp();
  if (state.count < bitsBeforeTwoRuns) return deltas;
  RunTaker<Deltas> taker{deltas, lookup.runTables(), lookup.usualRunLength()};
  RunWindow window(state.bits);
  std::uint32_t count = state.count;
  const std::uint8_t* next = state.next;
  const std::uint8_t* const lastWord = state.end - RunWindow::fetchBytes;
  for (;;) {
    const std::uint32_t prefix = window.prefixAt(0);
    if (!taker.hasRun(prefix)) break;
    const std::uint32_t after = window.prefixAt(taker.usual);
    // Near the end of the block a round goes on without a top-up while the
    // window holds the 49 bits it needs (the first round always does).
    if (next <= lastWord) {
      window.fill(next, count);
      next += (63 - count) >> 3;
      count |= 56;
    } else if (count < bitsBeforeTwoRuns) {
      break;
    }
    const std::uint32_t length = taker.take(prefix, after);
    window.shift(length);
    count -= length;
    if (taker.deltas.full()) break;
  }
  state.bits = window.whole();
  state.count = count;
  state.next = next;
  return taker.deltas;
}

// The runs of the row at the cursor: collected while the row has samples
// left, and once it has none (codes beyond its width, or a row beyond the
// plane) decoded and dropped the same way, so that a section of surplus
// codes costs no more than one of kept ones.
std::uint32_t roomForRuns(const RowCursor& cursor) {
  return cursor.samplesLeft < cursor.roomInBuffer() ? cursor.samplesLeft : cursor.roomInBuffer();
}

// Deltas for the runs of a row with samples left: up to two runs of room past
// the limit.
KeptDeltas keptDeltasOf(const RowCursor& cursor) {
  return KeptDeltas{cursor.delta, cursor.delta + (roomForRuns(cursor) - 2 * CodeLookup::longestRun)};
}

void takeKept(RowCursor& cursor, const KeptDeltas& kept) {
  cursor.samplesLeft -= static_cast<std::uint32_t>(kept.delta - cursor.delta);
  cursor.delta = kept.delta;
}

void collectRuns(BitReader::Window& window, RowCursor& cursor) {
  if (cursor.samplesLeft == 0) {
    takeRuns(window, *cursor.lookup, DroppedDeltas{});
    return;
  }
  if (roomForRuns(cursor) < 2 * CodeLookup::longestRun) return;
  takeKept(cursor, takeRuns(window, *cursor.lookup, keptDeltasOf(cursor)));
}

// One code the step by step way: collected, or dropped beyond the row.
void collectCode(RowCursor& cursor, std::int8_t delta) {
  if (cursor.samplesLeft == 0) return;
  if (cursor.roomInBuffer() == 0) cursor.applyDeltas();
  *cursor.delta++ = delta;
  --cursor.samplesLeft;
}

// ---------------------------------------------------------------------------
// Two row records side by side
//
// A round of the run loop waits for its table read, and the next round
// cannot start before it: one row record is one chain of waits. At the start
// of a row the pass therefore looks for the next sync pattern in the bytes
// ahead (read ahead of the refill rule), and decodes the record there
// beside the current one, both from memory, their rounds interleaved. The
// second record is the one the pass would read next only if the current one
// ends exactly where it begins; a sync pattern that lies inside the current
// record's codes, not at a code's start, is none, and damage may end the
// current record anywhere. So the second record's deltas wait in a buffer of
// their own until the current record has ended, and are dropped when it ends
// anywhere else; and where decoding from memory cannot go on as the pass
// would (a code that matches nothing and starts a search, the end of the
// bytes read ahead), the second record is dropped and the pass goes on one
// record at a time from where the current one stands. The planes, the result
// and the blocks the rule takes are those of one record at a time.

// Blocks read ahead of the block at hand for a pair: two records of 3072
// codes of 16 bits are 12.3 KB, six blocks and a part of the block at hand.
constexpr std::uint32_t pairBlocks = 8;
static_assert(pairBlocks + 2 <= BitReader::bufferBlocks);

// The bits of the stream from bit `bit` (0 to 7, the highest first) of `byte`
// on, the next one at bit 63. Needs eight bytes from `byte`.
std::uint64_t bitsAt(const std::uint8_t* byte, std::uint32_t bit) {
  std::uint64_t word;
  std::memcpy(&word, byte, sizeof(word));
  return __builtin_bswap64(word) << bit;
}

// A place in the bytes read ahead: a byte and a bit of it, 0 the highest.
struct BitPlace {
  const std::uint8_t* byte;
  std::uint32_t bit;
  bool operator==(const BitPlace& other) const { return byte == other.byte && bit == other.bit; }
};

BitPlace unreadPlace(const BitReader::Window& window) { return {window.unreadByte(), window.unreadBit()}; }

// The first sync pattern that starts at or after `from`, with eight bytes
// from its byte before `end`. The 23 one bits of a pattern cover two whole
// bytes, the first of them the byte after the pattern's start or, at bit 0,
// its own: so where two 0xFF bytes follow each other at byte i, the pattern
// can start only at bit 8i - 7 to 8i. Pairs of 0xFF bytes are found sixteen
// at a time.
bool findSync(BitPlace from, const std::uint8_t* end, BitPlace& found) {
  if (end - from.byte < 16) return false;
  const std::uint8_t* const last = end - 8;  // the last byte a pattern's start may lie in
  const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
  const std::uint8_t* byte = from.byte + (from.bit == 0 ? 0 : 1);
  // Checks the starts bit 8i - 7 to bit 8i for the pair of 0xFF at byte i,
  // `at`, counting bits from `from.byte`.
  auto startsBefore = [&](const std::uint8_t* at) {
    const std::ptrdiff_t pairBit = 8 * (at - from.byte);
    for (std::ptrdiff_t bit = pairBit - 7; bit <= pairBit; ++bit) {
      if (bit < static_cast<std::ptrdiff_t>(from.bit)) continue;
      const std::uint8_t* const startByte = from.byte + bit / 8;
      if (startByte > last) return false;
      const auto startBit = static_cast<std::uint32_t>(bit % 8);
      if (startsWithSync(static_cast<std::uint32_t>(bitsAt(startByte, startBit) >> 32))) {
        found = {startByte, startBit};
        return true;
      }
    }
    return false;
  };
  for (; byte + 17 <= end; byte += 16) {
    const __m128i here = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(byte)), ones);
    const __m128i after = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(byte + 1)), ones);
    for (auto pairs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(here, after))); pairs != 0;
         pairs &= pairs - 1) {
      const std::uint8_t* at = byte + __builtin_ctz(pairs);
      if (at > last) return false;
      if (startsBefore(at)) return true;
    }
  }
  for (; byte + 1 < end && byte <= last; ++byte)
    if (byte[0] == 0xFF && byte[1] == 0xFF && startsBefore(byte)) return true;
  return false;
}

// Whether a chain can take runs the way takeRuns does: a run at the top of
// the window, the bits for a round and room for two runs in its row.
bool canTakeRuns(BitReader::Window& window, const RowCursor& cursor) {
  window.topUp();
  if (window.count < bitsBeforeTwoRuns || cursor.samplesLeft == 0) return false;
  if (roomForRuns(cursor) < 2 * CodeLookup::longestRun) return false;
  const auto prefix = static_cast<std::uint32_t>(window.bits >> (64 - CodeLookup::runBits));
  return cursor.lookup->runTables().lengths[prefix] != 0;
}

enum class ChainStep { runs, stepped, ended, stuck };

// One step of a record decoded from memory, as readRecords takes it: the
// record ends at a sync pattern, runs go the fast way, other codes one at a
// time. Stuck where the pass would search for a sync pattern, or the bytes
// read ahead run out.
ChainStep stepChain(BitReader::Window& window, RowCursor& cursor) {
  if (canTakeRuns(window, cursor)) return ChainStep::runs;
  // Every place a chain reaches keeps the 25 bits after it among the bytes
  // read ahead, so that the reader can be moved there.
  if (window.count < BitReader::guaranteedBits + longestCode) return ChainStep::stuck;
  const auto top = static_cast<std::uint32_t>(window.bits >> 32);
  if (startsWithSync(top)) return ChainStep::ended;
  const std::uint32_t match = cursor.lookup->find(top);
  // A full buffer would be added to the planes before the record is known
  // to be the next one; rows never hold more samples than the buffer.
  if (match == CodeLookup::noMatch || (cursor.samplesLeft != 0 && cursor.roomInBuffer() == 0))
    return ChainStep::stuck;
  const PCDTable& entry = cursor.table->data[match];
  collectCode(cursor, entry.delta);
  window.consume(static_cast<std::uint32_t>(entry.codeLength));
  return ChainStep::stepped;
}

// A record decoded from memory alone, up to its end.
ChainStep finishChain(BitReader::Window& window, RowCursor& cursor) {
  for (;;) {
    const ChainStep step = stepChain(window, cursor);
    if (step == ChainStep::runs)
      collectRuns(window, cursor);
    else if (step != ChainStep::stepped)
      return step;
  }
}

// Each record's window in registers, topped up as takeRuns tops up its own.
struct Chain : RunTaker<KeptDeltas> {
  Chain(const BitReader::Window& state, RowCursor& cursor)
      : RunTaker<KeptDeltas>{keptDeltasOf(cursor), cursor.lookup->runTables(), cursor.lookup->usualRunLength()},
        window(state.bits),
        count(state.count),
        next(state.next) {}

  RunWindow window;
  std::uint32_t count;
  const std::uint8_t* next;

  // A whole word while one lies before the end, else on while the window
  // holds a round's bits.
  bool topUp(const std::uint8_t* lastWord) {
    if (next > lastWord) return count >= bitsBeforeTwoRuns;
    window.fill(next, count);
    next += (63 - count) >> 3;
    count |= 56;
    return true;
  }

  void shift(std::uint32_t length) {
    window.shift(length);
    count -= length;
  }

  void storeTo(BitReader::Window& state, RowCursor& cursor) const {
    state.bits = window.whole();
    state.count = count;
    state.next = next;
    takeKept(cursor, deltas);
  }
};

// Both records' runs, round for round as takeRuns takes one record's, until
// either needs a step of its own. Both must be able to take runs.
void takeRunsSideBySide(BitReader::Window& firstState, RowCursor& firstCursor, BitReader::Window& secondState,
                        RowCursor& secondCursor) {
  Chain first(firstState, firstCursor), second(secondState, secondCursor);
  const std::uint8_t* const lastWord = firstState.end - RunWindow::fetchBytes;
  for (;;) {
    const std::uint32_t firstPrefix = first.window.prefixAt(0), secondPrefix = second.window.prefixAt(0);
    if (!first.hasRun(firstPrefix) || !second.hasRun(secondPrefix)) break;
    const std::uint32_t firstAfter = first.window.prefixAt(first.usual);
    const std::uint32_t secondAfter = second.window.prefixAt(second.usual);
    if (!first.topUp(lastWord) || !second.topUp(lastWord)) break;
    first.shift(first.take(firstPrefix, firstAfter));
    second.shift(second.take(secondPrefix, secondAfter));
    if (first.deltas.full() || second.deltas.full()) break;
  }
  first.storeTo(firstState, firstCursor);
  second.storeTo(secondState, secondCursor);
}

// The record after the one at the cursor, if a sync pattern ahead starts
// one whose codes the pass would keep: its cursor on `second`'s buffer and
// its window at its first code.
bool startSecondRecord(BitPlace from, const std::uint8_t* end, const PassTables& pass, const PassPlanes& planes,
                       RowCursor& second, BitPlace& start, BitReader::Window& window) {
  if (!findSync(from, end, start)) return false;
  // The pattern's 24 bits, then the header: selector, row number, one bit.
  const auto header = static_cast<std::uint32_t>(bitsAt(start.byte, start.bit) >> 24) & 0xFFFFu;
  const std::uint32_t rowNumber = (header >> 1) & 0x1FFFu;
  if (rowNumber == planes.passRows || !startRow(header >> 14, rowNumber, pass, planes, second)) return false;
  if (second.samplesLeft == 0) return false;
  const std::uint32_t codesBit = start.bit + 40;
  window = BitReader::Window::at(start.byte + codesBit / 8, codesBit % 8, end);
  return window.count >= BitReader::guaranteedBits;
}

// The record just started at the cursor, and the next one beside it when
// there is one. Leaves the reader where the pass one record at a time would
// stand after the same codes: in the current record, at its end, or, when
// the second was the next record, in or at the end of that one, with the
// cursor on it.
void decodeRowPair(BitReader& reader, const PassTables& pass, const PassPlanes& planes, RowCursor& cursor,
                   RowDeltas& secondDeltas) {
  if (cursor.samplesLeft == 0) {
    collectRuns(reader.windowState(), cursor);
    return;
  }
  const std::uint8_t* const end = reader.readAhead(pairBlocks);
  BitReader::Window first = reader.windowState();
  first.end = end;
  RowCursor second(secondDeltas);
  BitPlace secondStart;
  BitReader::Window secondWindow;
  if (!startSecondRecord(unreadPlace(first), end, pass, planes, second, secondStart, secondWindow)) {
    collectRuns(reader.windowState(), cursor);
    return;
  }

  ChainStep firstStep = ChainStep::runs, secondStep = ChainStep::runs;
  for (;;) {
    if (canTakeRuns(first, cursor) && canTakeRuns(secondWindow, second))
      takeRunsSideBySide(first, cursor, secondWindow, second);
    firstStep = stepChain(first, cursor);
    if (firstStep == ChainStep::ended || firstStep == ChainStep::stuck) break;
    secondStep = stepChain(secondWindow, second);
    if (secondStep == ChainStep::ended || secondStep == ChainStep::stuck) break;
  }
  if (secondStep == ChainStep::ended) firstStep = finishChain(first, cursor);

  const BitPlace firstEnd = unreadPlace(first);
  reader.moveTo(firstEnd.byte, firstEnd.bit);
  if (firstStep != ChainStep::ended || secondStep == ChainStep::stuck || !(firstEnd == secondStart)) return;
  // The second record is the next one: the current one is complete, and
  // the second's deltas so far go in as a full buffer would.
  cursor.applyDeltas();
  second.applyDeltas();
  cursor.table = second.table;
  cursor.lookup = second.lookup;
  cursor.sample = second.sample;
  cursor.samplesLeft = second.samplesLeft;
  const BitPlace secondAt = unreadPlace(secondWindow);
  reader.moveTo(secondAt.byte, secondAt.bit);
}

// Reads row records until the end row header. The pass starts synchronised,
// so a row header always comes before the first code. Runs of codes go the
// fast way; every other step (row headers, codes the runs leave out, the
// ends of rows and blocks) goes one code at a time, exactly by the rule.
ResultCode readRecords(BitReader& reader, const PassTables& pass, const PassPlanes& planes, RowCursor& cursor,
                       RowDeltas& second) {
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
      decodeRowPair(reader, pass, planes, cursor, second);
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
    collectRuns(reader.windowState(), cursor);
  }
}

// The deltas of the record in which the pass stopped are added whatever the
// outcome: a failed pass leaves the planes as the codes read so far made them.
ResultCode decodeRows(BitReader& reader, const PassTables& pass, const PassPlanes& planes) {
  RowDeltas deltas, second;
  RowCursor cursor(deltas);
  const ResultCode result = readRecords(reader, pass, planes, cursor, second);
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
