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
// is an error, so the rest of the picture still decodes.
#include "pcd/residual_decoder.h"

#include "gen/array.h"
#include "pcd/bit_reader.h"
#include "pcd/code_lookup.h"
#include "pcd/layout.h"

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

// Where the codes of the current row go. Once `samplesLeft` is 0 the codes
// are still decoded, but dropped.
struct RowCursor {
  const CodeTable* table = nullptr;
  const CodeLookup* lookup = nullptr;
  std::uint8_t* sample = nullptr;
  std::uint32_t samplesLeft = 0;
};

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

// Skips to the next sync pattern, which then stands at the top of the window:
// first byte by byte until bits 23 to 12 are all 1, then bit by bit.
bool synchronise(BitReader& reader) {
  while ((reader.window() & 0x00FFF000u) != 0x00FFF000u)
    if (!reader.shiftOut(8)) return false;
  while (!startsWithSync(reader.window()))
    if (!reader.shiftOut(1)) return false;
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
  if (target.planeRow < target.planeHeight) {
    cursor.sample = target.plane + static_cast<std::size_t>(target.planeRow) * planes.stride;
    cursor.samplesLeft = target.rowWidth;
  } else {
    cursor.sample = nullptr;
    cursor.samplesLeft = 0;
  }
  return true;
}

void applyDelta(std::uint8_t& sample, std::int8_t delta) {
  const int corrected = sample + delta;
  sample = static_cast<std::uint8_t>(corrected < 0 ? 0 : corrected > 255 ? 255 : corrected);
}

// Applies row records until the end row header. The pass starts synchronised,
// so a row header always comes before the first code.
ResultCode decodeRows(BitReader& reader, const PassTables& pass, const PassPlanes& planes) {
  if (!synchronise(reader)) return BADI;
  RowCursor cursor;
  for (;;) {
    if (startsWithSync(reader.window())) {
      if (!reader.shiftOut(16)) return BADI;
      const std::uint32_t rowNumber = (reader.window() >> 9) & 0x1FFFu;
      // The end header's plane selector and everything after it stay unread.
      if (rowNumber == planes.passRows) return RCOK;
      if (!reader.shiftOut(8)) return BADI;
      const std::uint32_t selector = reader.window() >> 30;
      if (!reader.shiftOut(16)) return BADI;
      if (!startRow(selector, rowNumber, pass, planes, cursor)) return BADI;
      continue;
    }
    const std::uint32_t match = cursor.lookup->find(reader.window());
    if (match == CodeLookup::noMatch) {
      if (!synchronise(reader)) return BADI;
      continue;
    }
    const PCDTable& entry = cursor.table->data[match];
    if (cursor.samplesLeft > 0) {
      applyDelta(*cursor.sample++, entry.delta);
      --cursor.samplesLeft;
    }
    if (!reader.shiftOut(static_cast<std::uint32_t>(entry.codeLength))) return BADI;
  }
}

// One report at the end of a successful pass; its answer is ignored, so the
// pass cannot be cancelled.
void reportCompletion(const kelp::ProgressReporter& progress, std::uint32_t passRows) {
  if (!progress.enabled()) return;
  const std::uint32_t total = progress.info->total;
  progress.report(static_cast<std::int32_t>(passRows == sixteenBasePassRows ? total : total / 2));
}

}  // namespace

ResultCode decodeResiduals(VStream& stream, std::uint32_t width, std::uint32_t passRows, std::uint8_t* luma,
                           std::uint8_t* chroma1, std::uint8_t* chroma2, const kelp::ProgressReporter& progress) {
  BitReader reader(stream);
  if (!reader.hasBlockBuffer()) return OMEM;
  PassTables pass;
  // Photo CD pictures are 3:2; a row never reaches past the stride.
  const std::uint32_t lumaRowWidth = passRows / 2 * 3 < width ? passRows / 2 * 3 : width;
  const PassPlanes planes{luma, chroma1, chroma2, width, passRows, lumaRowWidth, lumaRowWidth / 2};

  if (readTables(reader, width, pass) != RCOK) return BADI;
  if (decodeRows(reader, pass, planes) != RCOK) return BADI;
  reportCompletion(progress, passRows);
  return RCOK;
}

}  // namespace pcd
