// Picture and overview files: the 6144-byte header, the low-resolution image
// data of levels 0 to 3 at their offsets, the residual sections and the final
// size.
#include "tools/pcd_writer/pcd_writer.h"

#include "tools/pcd_writer/residual_section.h"
#include "tools/pcd_writer/scan_record.h"

#include "pcd/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pcdwriter {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The index is not checked, so callers pass a level constant or one already checked against the
// table, as expectedPicture does.
const pcd::Level& levelOf(int level) { return pcd::levelTable[level]; }

bool hasLevelSize(const YccPicture& picture, int level) {
  return picture.width == std::uint32_t(levelOf(level).width) && picture.height == std::uint32_t(levelOf(level).height);
}

// Never grows the file: the caller sizes it first, and a write past the end throws before any byte
// is copied.
void placeBytes(Bytes& file, std::size_t offset, const void* source, std::size_t count) {
  if (file.size() < offset + count) throw std::logic_error("pcd writer: data beyond the file");
  std::memcpy(&file[offset], source, count);
}

// A picture file on a disc opens with 32 bytes of 0xFF, which hosts match
// together with the signature at byte 2048.
constexpr std::size_t pictureLeadBytes = 32;

// The signature's offset tells the two kinds of file apart, so an overview gets no 0xFF lead. The
// file must already reach past the orientation byte, which is written without the check in
// placeBytes.
void writeHeader(Bytes& file, const char (&signature)[7], std::uint32_t signatureOffset, std::uint8_t orientation) {
  if (signatureOffset == pcd::pictureSignatureOffset) std::fill_n(file.begin(), pictureLeadBytes, 0xFF);
  placeBytes(file, signatureOffset, signature, pcd::signatureLength);
  file[pcd::orientationOffset] = orientation;
}

// H/2 row groups of two luminance rows, one chroma1 row and one chroma2 row.
void writeLowResolution(Bytes& file, std::uint32_t offset, const YccPicture& picture) {
  const std::uint32_t w = picture.width;
  const std::uint32_t chromaWidth = picture.chromaWidth();
  std::size_t position = offset;
  for (std::uint32_t group = 0; group < picture.height / 2; ++group) {
    // Rows are packed, so rows 2g and 2g + 1 lie side by side and one copy takes both. At width
    // 768 a group is 1536 + 384 + 384 = 2304 bytes.
    placeBytes(file, position, &picture.luma[std::size_t(2 * group) * w], 2 * w);
    position += 2 * w;
    placeBytes(file, position, &picture.chroma1[std::size_t(group) * chromaWidth], chromaWidth);
    position += chromaWidth;
    placeBytes(file, position, &picture.chroma2[std::size_t(group) * chromaWidth], chromaWidth);
    position += chromaWidth;
  }
}

std::uint32_t lowResolutionEnd(int level) {
  const pcd::Level& l = levelOf(level);
  // Two chroma planes of a quarter the size each add half the luminance again: 96 x 64 takes 6144
  // * 3 / 2 = 9216 bytes.
  return l.offset + std::uint32_t(l.width) * std::uint32_t(l.height) * 3 / 2;
}

void placeSection(Bytes& file, std::uint32_t offset, const ResidualSection& section, std::uint8_t filler) {
  // The resize also fills any gap between the old end and the section with filler. Sections must
  // be placed in ascending order, since a lower offset could cut off data already there.
  file.resize(offset + section.bytes.size(), filler);
  placeBytes(file, offset, section.bytes.data(), section.bytes.size());
}

int topLevelOf(const YccPicture& source) {
  // Only an exact match of both width and height counts; the level found decides which sections
  // encodePicture writes.
  for (int level : {pcd::baseLevel, pcd::fourBaseLevel, pcd::sixteenBaseLevel})
    if (hasLevelSize(source, level)) return level;
  throw std::invalid_argument("writePicture: the source must be 768 x 512, 1536 x 1024 or 3072 x 2048");
}

// The 16Base section starts 12 sectors after the sector in which the 4Base
// pass stopped reading; the pass reads whole sectors from its start.
std::uint32_t sixteenBaseOffset(std::uint32_t fourBaseBlocks) {
  const std::uint32_t stop = pcd::fourBaseSectionOffset + fourBaseBlocks * pcd::sectorSize;
  // The division drops the position within the sector, so a stop anywhere in sector 500 gives
  // sector 512, byte 1048576.
  return (stop / pcd::sectorSize + pcd::sectorsBeforeSixteenBase) * pcd::sectorSize;
}

// The order matters: flipped bits are checked against the size set here, so one may lie in a part
// that the truncation then removes.
void finishFile(Bytes& file, const WriteOptions& options) {
  if (options.fileSize != 0) file.resize(options.fileSize, options.filler);
  for (std::uint64_t bit : options.flippedBits) {
    if (bit / 8 >= file.size()) throw std::invalid_argument("pcd writer: a flipped bit lies beyond the file");
    // Bit 10 is in byte 1 with mask 0x80 >> 2 = 0x20. A position listed twice is inverted back.
    file[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
  }
  // Truncation only shortens; a limit at or beyond the end leaves the file as it is.
  if (options.truncateAt && *options.truncateAt < file.size()) file.resize(*options.truncateAt);
}

}  // namespace

// Builds the file from the lowest level up, because each residual section corrects the doubled
// picture of the level below. Level 0 stays empty in the result, and the levels above 3 come from
// what the section encoder reports as decoded, not from the source.
EncodedPicture encodePicture(const YccPicture& source, const WriteOptions& options) {
  const int topLevel = topLevelOf(source);
  EncodedPicture picture;
  picture.levels.resize(topLevel + 1);
  for (int level = 1; level <= std::min(topLevel, pcd::baseLevel); ++level)
    picture.levels[level] = downscaleTo(source, std::uint32_t(levelOf(level).width));

  Bytes& file = picture.file;
  // Sized up to the end of level 3 first, since the header and the picture rows are written in
  // place.
  file.assign(lowResolutionEnd(pcd::baseLevel), options.filler);
  writeHeader(file, pcd::pictureSignature, pcd::pictureSignatureOffset, options.orientation);
  if (options.scan) writeScanRecord(file, *options.scan);
  for (int level = 1; level <= pcd::baseLevel; ++level)
    writeLowResolution(file, levelOf(level).offset, picture.levels[level]);

  if (topLevel >= pcd::fourBaseLevel) {
    // A decode of levels 5 and 6 reads three tables from both sections.
    picture.fourBaseTables = (topLevel == pcd::sixteenBaseLevel || options.fourBase.chromaRows) ? 3 : 1;
    // The prediction is the stored level 3 doubled; the target is the source brought to 4Base
    // width, which for a 1536 x 1024 source is the source itself.
    ResidualSection section =
        encodeResidualSection(upsample(picture.levels[pcd::baseLevel]), downscaleTo(source, std::uint32_t(levelOf(pcd::fourBaseLevel).width)),
                              picture.fourBaseTables, options.fourBase, options.filler);
    picture.fourBaseSection = pcd::fourBaseSectionOffset;
    picture.fourBaseBlocks = section.blocks;
    placeSection(file, picture.fourBaseSection, section, options.filler);
    // Kept for the caller and also needed below as the base of the 16Base prediction.
    picture.levels[pcd::fourBaseLevel] = std::move(section.decoded);
  }
  if (topLevel == pcd::sixteenBaseLevel) {
    picture.sixteenBaseTables = 3;
    // Predicting from the decoded 4Base planes, not from a downscaled source, lets the 16Base
    // deltas also correct what the 4Base codes left inexact. A decoder has only those planes to
    // start from.
    ResidualSection section = encodeResidualSection(upsample(picture.levels[pcd::fourBaseLevel]), source,
                                                    picture.sixteenBaseTables, options.sixteenBase, options.filler);
    // The offset depends on the block count of the 4Base section, so that section has to be
    // encoded first.
    picture.sixteenBaseSection = sixteenBaseOffset(picture.fourBaseBlocks);
    picture.sixteenBaseBlocks = section.blocks;
    placeSection(file, picture.sixteenBaseSection, section, options.filler);
    picture.levels[pcd::sixteenBaseLevel] = std::move(section.decoded);
    // The information probe offers 16Base from this size on.
    if (file.size() < pcd::sizeWithSixteenBase) file.resize(pcd::sizeWithSixteenBase, options.filler);
  } else if (topLevel == pcd::fourBaseLevel && file.size() >= pcd::sizeWithSixteenBase) {
    // At this size the information probe would offer 16Base, though no such section was written.
    throw std::runtime_error("writePicture: the 4Base section is too large for a file that offers only 4Base");
  }
  // Flipped bits and truncation touch only the file bytes; the levels still describe the undamaged
  // picture.
  finishFile(file, options);
  return picture;
}

std::vector<std::uint8_t> writePicture(const YccPicture& source, const WriteOptions& options) {
  return encodePicture(source, options).file;
}

std::vector<std::uint8_t> writeOverview(const YccPicture& source, const WriteOptions& options) {
  const pcd::Level& overview = levelOf(pcd::overviewLevel);
  // Cross-multiplying compares the ratios without rounding: for 768 x 512, 768 * 64 and 512 * 96
  // are both 49152.
  if (source.width * std::uint32_t(overview.height) != source.height * std::uint32_t(overview.width))
    throw std::invalid_argument("writeOverview: the source must be 3:2");
  Bytes file(lowResolutionEnd(pcd::overviewLevel), options.filler);
  writeHeader(file, pcd::overviewSignature, pcd::overviewSignatureOffset, options.orientation);
  writeLowResolution(file, overview.offset, downscaleTo(source, std::uint32_t(overview.width)));
  finishFile(file, options);
  return file;
}

// Levels up to 3 need no encoding and ignore the options. Higher ones run the whole encoder,
// because the table shape and other section options change the decoded planes.
YccPicture expectedPicture(const YccPicture& source, int level, const WriteOptions& options) {
  if (level < 0 || level >= pcd::levelCount) throw std::invalid_argument("expectedPicture: no such level");
  if (level <= pcd::baseLevel) return downscaleTo(source, std::uint32_t(levelOf(level).width));
  // Level 6 has no section of its own, so it is encoded as level 5 and doubled afterwards.
  const int encodedLevel = std::min(level, pcd::sixteenBaseLevel);
  if (topLevelOf(source) < encodedLevel) throw std::invalid_argument("expectedPicture: the file does not hold that level");
  EncodedPicture picture = encodePicture(source, options);
  if (level == pcd::sixtyFourBaseLevel) return upsample(picture.levels[pcd::sixteenBaseLevel]);
  return std::move(picture.levels[level]);
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty vector skips fwrite, which returns 0 for items of size 0 and would look like a
  // failure.
  bool written = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors from flushing buffered bytes.
  return std::fclose(file) == 0 && written;
}

}  // namespace pcdwriter
