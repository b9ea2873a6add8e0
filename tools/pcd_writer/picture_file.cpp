// Picture and overview files: the 6144-byte header, the low-resolution image
// data of levels 0 to 3 at their offsets, and the final size.
#include "tools/pcd_writer/pcd_writer.h"

#include "pcd/layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pcdwriter {
namespace {

using Bytes = std::vector<std::uint8_t>;

const pcd::Level& levelOf(int level) { return pcd::levelTable[level]; }

bool hasLevelSize(const YccPicture& picture, int level) {
  return picture.width == std::uint32_t(levelOf(level).width) && picture.height == std::uint32_t(levelOf(level).height);
}

void placeBytes(Bytes& file, std::size_t offset, const void* source, std::size_t count) {
  if (file.size() < offset + count) throw std::logic_error("pcd writer: data beyond the file");
  std::memcpy(&file[offset], source, count);
}

void writeHeader(Bytes& file, const char (&signature)[7], std::uint32_t signatureOffset, std::uint8_t orientation) {
  placeBytes(file, signatureOffset, signature, pcd::signatureLength);
  file[pcd::orientationOffset] = orientation;
}

// H/2 row groups of two luminance rows, one chroma1 row and one chroma2 row.
void writeLowResolution(Bytes& file, std::uint32_t offset, const YccPicture& picture) {
  const std::uint32_t w = picture.width;
  const std::uint32_t chromaWidth = picture.chromaWidth();
  std::size_t position = offset;
  for (std::uint32_t group = 0; group < picture.height / 2; ++group) {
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
  return l.offset + std::uint32_t(l.width) * std::uint32_t(l.height) * 3 / 2;
}

void finishSize(Bytes& file, const WriteOptions& options) {
  if (options.fileSize != 0) file.resize(options.fileSize, options.filler);
  if (options.truncateAt && *options.truncateAt < file.size()) file.resize(*options.truncateAt);
}

}  // namespace

std::vector<std::uint8_t> writePicture(const YccPicture& source, const WriteOptions& options) {
  if (!hasLevelSize(source, pcd::baseLevel)) throw std::invalid_argument("writePicture: the source must be 768 x 512");
  Bytes file(lowResolutionEnd(pcd::baseLevel), options.filler);
  writeHeader(file, pcd::pictureSignature, pcd::pictureSignatureOffset, options.orientation);
  for (int level = pcd::baseLevel; level >= 1; --level)
    writeLowResolution(file, levelOf(level).offset, expectedPicture(source, level, options));
  finishSize(file, options);
  return file;
}

std::vector<std::uint8_t> writeOverview(const YccPicture& source, const WriteOptions& options) {
  const pcd::Level& overview = levelOf(pcd::overviewLevel);
  if (source.width * std::uint32_t(overview.height) != source.height * std::uint32_t(overview.width))
    throw std::invalid_argument("writeOverview: the source must be 3:2");
  Bytes file(lowResolutionEnd(pcd::overviewLevel), options.filler);
  writeHeader(file, pcd::overviewSignature, pcd::overviewSignatureOffset, options.orientation);
  writeLowResolution(file, overview.offset, downscaleTo(source, std::uint32_t(overview.width)));
  finishSize(file, options);
  return file;
}

YccPicture expectedPicture(const YccPicture& source, int level, const WriteOptions&) {
  if (level < 0 || level >= pcd::levelCount) throw std::invalid_argument("expectedPicture: no such level");
  return downscaleTo(source, std::uint32_t(levelOf(level).width));
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = bytes.empty() || std::fwrite(bytes.data(), bytes.size(), 1, file) == 1;
  return std::fclose(file) == 0 && written;
}

}  // namespace pcdwriter
