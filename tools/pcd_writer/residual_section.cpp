// A section is written in the order the decoder reads it: T tables, filler,
// one row record per plane row (sync pattern, row header, one code per
// sample), the end row header. Rows go in groups like the low-resolution
// data: luminance rows 2k and 2k + 1, then chroma1 and chroma2 row k.
#include "tools/pcd_writer/residual_section.h"

#include "tools/pcd_writer/bit_writer.h"
#include "tools/pcd_writer/huffman_code.h"

#include "pcd/layout.h"

#include <algorithm>
#include <stdexcept>

namespace pcdwriter {
namespace {

// Row numbers have 13 bits in the row header: 8191 << 1 is 16382, just below the selector's lowest
// bit at 1 << 14. A larger number would change the selector.
constexpr std::uint32_t highestRowNumber = 8191;

// The deltas of one plane, clamped to signed 8 bits.
struct PlaneDeltas {
  std::vector<int> deltas;
  DeltaHistogram histogram{};
};

// The prediction is read at the target's indices, so it must be at least as long. Clamping limits
// what a delta can repair: target 250 on prediction 10 needs 240, gets 127 and decodes to 137 at
// best. The histogram counts the clamped values, with delta -128 at index 0 and 127 at index 255.
PlaneDeltas planeDeltas(const std::vector<std::uint8_t>& prediction, const std::vector<std::uint8_t>& target) {
  PlaneDeltas plane;
  plane.deltas.resize(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    int delta = std::clamp(int(target[i]) - int(prediction[i]), -128, 127);
    plane.deltas[i] = delta;
    ++plane.histogram[delta + 128];
  }
  return plane;
}

// Adds the delta stored in the chosen table entry, not the one asked for, so the result follows
// the codes that putRow writes even where the two differ.
std::vector<std::uint8_t> applyDeltas(const std::vector<std::uint8_t>& prediction, const PlaneDeltas& plane,
                                      const CodeTable& table) {
  std::vector<std::uint8_t> decoded(prediction.size());
  for (std::size_t i = 0; i < prediction.size(); ++i)
    decoded[i] = static_cast<std::uint8_t>(std::clamp(prediction[i] + table.entryOf(plane.deltas[i]).delta, 0, 255));
  return decoded;
}

// What the section carries for one plane.
struct PlaneCoding {
  std::uint32_t selector;
  std::uint32_t width, height;
  PlaneDeltas deltas;
  CodeTable table;
};

// Codes are kept left-aligned in 16 bits and written right-aligned: 0xA000 with length 3 becomes
// 0xA000 >> 13 = 5, the bits 101.
void putCode(BitWriter& out, const CodeEntry& entry) { out.put(entry.code >> (16 - entry.length), entry.length); }

// The entry count and the code lengths are stored minus one, so 256 entries fit in 8 bits as 255;
// the table must have at least one entry. The code goes out left-aligned with all its 16 bits, the
// delta as a two's complement byte, so -3 becomes 0xFD.
void putTable(BitWriter& out, const CodeTable& table) {
  out.put(std::uint32_t(table.entries.size() - 1), 8);
  for (const CodeEntry& entry : table.entries) {
    out.put(entry.length - 1u, 8);
    out.put(entry.code, 16);
    out.put(static_cast<std::uint8_t>(entry.delta), 8);
  }
}

// Takes 40 bits. Selector 2 with row 5 gives 2 << 14 | 5 << 1 = 0x800A; the lowest bit stays zero.
void putRowHeader(BitWriter& out, std::uint32_t selector, std::uint32_t rowNumber) {
  out.put(pcd::syncPattern, 24);
  out.put(selector << 14 | rowNumber << 1, 16);
}

// `row` picks the samples, `rowNumber` is what the header states. They differ for chrominance,
// where plane row 3 is sent as row 6 or 7.
void putRow(BitWriter& out, const PlaneCoding& plane, std::uint32_t row, std::uint32_t rowNumber,
            const SectionOptions& options) {
  putRowHeader(out, plane.selector, rowNumber);
  const int* deltas = &plane.deltas.deltas[std::size_t(row) * plane.width];
  for (std::uint32_t x = 0; x < plane.width; ++x) putCode(out, plane.table.entryOf(deltas[x]));
  // Surplus codes come after the last sample, so the row holds more codes than the plane is wide.
  for (std::uint32_t i = 0; i < options.surplusCodes; ++i) putCode(out, plane.table.strongestEntry());
}

// The selector is looked up among the planes that kept a table, so a one-table section accepts
// only the luminance selector. The row is as wide as that plane and repeats a single code.
void putExtraRow(BitWriter& out, const ExtraRow& extra, const std::vector<PlaneCoding>& planes) {
  for (const PlaneCoding& plane : planes) {
    if (plane.selector != extra.selector) continue;
    putRowHeader(out, extra.selector, extra.rowNumber);
    for (std::uint32_t x = 0; x < plane.width; ++x) putCode(out, plane.table.strongestEntry());
    return;
  }
  throw std::invalid_argument("residual section: an extra row selects a table the section does not have");
}

void checkOptions(const SectionOptions& options, std::uint32_t passRows, std::uint32_t tableCount) {
  if (tableCount != 1 && tableCount != 3) throw std::invalid_argument("residual section: 1 or 3 tables");
  if (options.chromaRows && tableCount != 3)
    throw std::invalid_argument("residual section: chrominance rows need three tables");
  // Tables and filler take whole bytes, so this is the bit within a byte at which the first sync
  // pattern starts. A value of 3 puts (1 << 3) - 1 = 7, three one bits, in front of it.
  if (options.firstSyncBit > 7) throw std::invalid_argument("residual section: the first sync bit is 0 to 7");
  if (options.endSelector > 3) throw std::invalid_argument("residual section: a selector has two bits");
  // The number passRows itself is refused too, because the end row header carries it. With 1024
  // rows, 1025 to 8191 are allowed.
  for (const ExtraRow& extra : options.extraRows)
    if (extra.rowNumber <= passRows || extra.rowNumber > highestRowNumber)
      throw std::invalid_argument("residual section: extra rows lie beyond the plane, below 8192");
}

}  // namespace

SectionOptions lumaRowsOnly() {
  SectionOptions options;
  options.chromaRows = false;
  return options;
}

// Both divisions round up. An end sync at bit 16336 gives 16352 bits taken and 2048 bytes fetched,
// which is one block; at bit 16344 it is 2049 bytes, so a second block is needed.
std::uint32_t blocksRead(std::uint64_t endSync) {
  const std::uint64_t bitsTaken = endSync + 16;
  const std::uint64_t bytesFetched = (bitsTaken + 25 + 7) / 8;
  return static_cast<std::uint32_t>((bytesFetched + pcd::sectorSize - 1) / pcd::sectorSize);
}

ResidualSection encodeResidualSection(const YccPicture& prediction, const YccPicture& target, std::uint32_t tableCount,
                                      const SectionOptions& options, std::uint8_t padding) {
  const std::uint32_t passRows = target.height;
  checkOptions(options, passRows, tableCount);

  // The order luma, chroma1, chroma2 matters: the code below addresses the planes by index, and a
  // shorter section keeps the first ones.
  std::vector<PlaneCoding> planes;
  planes.push_back({pcd::lumaPlane, target.width, target.height, planeDeltas(prediction.luma, target.luma), {}});
  planes.push_back({pcd::chroma1Plane, target.chromaWidth(), target.chromaHeight(),
                    planeDeltas(prediction.chroma1, target.chroma1), {}});
  planes.push_back({pcd::chroma2Plane, target.chromaWidth(), target.chromaHeight(),
                    planeDeltas(prediction.chroma2, target.chroma2), {}});
  for (PlaneCoding& plane : planes) {
    const bool hasRows = plane.selector == pcd::lumaPlane || options.chromaRows;
    // A plane without rows still needs a table to write when the section has three, hence the
    // placeholder.
    plane.table = hasRows ? buildCodeTable(plane.deltas.histogram, options.tableShape) : placeholderTable();
  }

  ResidualSection section;
  // Starting from the prediction leaves the chrominance planes as predicted when no chrominance
  // rows are sent.
  section.decoded = prediction;
  section.decoded.luma = applyDeltas(prediction.luma, planes[0].deltas, planes[0].table);
  if (options.chromaRows) {
    section.decoded.chroma1 = applyDeltas(prediction.chroma1, planes[1].deltas, planes[1].table);
    section.decoded.chroma2 = applyDeltas(prediction.chroma2, planes[2].deltas, planes[2].table);
  }
  // Must come after the decoded planes are built. With one table this drops both chrominance
  // planes; checkOptions has already refused chrominance rows in that case, so planes[1] and
  // planes[2] exist wherever rows are written from them.
  planes.resize(tableCount);

  BitWriter out;
  for (const PlaneCoding& plane : planes) putTable(out, plane.table);
  for (std::uint32_t i = 0; i < options.fillerBytes; ++i) out.put(options.fillerValue, 8);
  // One bits: they cannot end a false sync pattern in front of the real one.
  out.put((1u << options.firstSyncBit) - 1, options.firstSyncBit);
  for (std::uint32_t group = 0; group < passRows / 2; ++group) {
    putRow(out, planes[0], 2 * group, 2 * group, options);
    putRow(out, planes[0], 2 * group + 1, 2 * group + 1, options);
    if (!options.chromaRows) continue;
    // Both chrominance rows of a group share one number: group 3 has luminance rows 6 and 7 and
    // chrominance rows numbered 6, or 7 with the odd option.
    const std::uint32_t chromaRowNumber = 2 * group + (options.oddChromaRowNumbers ? 1 : 0);
    putRow(out, planes[1], group, chromaRowNumber, options);
    putRow(out, planes[2], group, chromaRowNumber, options);
  }
  for (const ExtraRow& extra : options.extraRows) putExtraRow(out, extra, planes);
  // Taken before the header is written, since blocksRead counts from the start of the end sync
  // pattern.
  const std::uint64_t endSync = out.position();
  putRowHeader(out, options.endSelector, passRows);

  section.blocks = blocksRead(endSync);
  section.bytes = out.finish();
  // The end row header ends at bit endSync + 40, and blocksRead allows for endSync / 8 + 6 bytes,
  // so the blocks cover the whole header.
  section.bytes.resize(std::size_t(section.blocks) * pcd::sectorSize, padding);
  return section;
}

}  // namespace pcdwriter
