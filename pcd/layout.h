// The Kodak Photo CD file as kelp reads it. Offsets are bytes from the start
// of the file; a sector is 2048 bytes.
#pragma once

#include <cstdint>

namespace pcd {

constexpr std::uint32_t sectorSize = 2048;
constexpr std::uint32_t headerSize = 6144;  // three sectors, read in one go

constexpr std::uint32_t overviewSignatureOffset = 0;
constexpr char overviewSignature[7] = {'P', 'C', 'D', '_', 'O', 'P', 'A'};
constexpr std::uint32_t pictureSignatureOffset = 2048;
constexpr char pictureSignature[7] = {'P', 'C', 'D', '_', 'I', 'P', 'I'};
constexpr std::uint32_t signatureLength = 7;
constexpr std::uint32_t orientationOffset = 3586;  // low two bits; 1 and 3: lying on its side

// The Base image data fills sectors 96 to 383; the 4Base section starts 8192
// bytes after it.
constexpr std::uint32_t baseDataOffset = 196608;
constexpr std::uint32_t baseDataSize = 589824;
constexpr std::uint32_t gapBeforeFourBase = 8192;
constexpr std::uint32_t fourBaseSectionOffset = 794624;
// The 16Base section starts this many sectors after the sector in which the
// 4Base pass stopped reading.
constexpr std::uint32_t sectorsBeforeSixteenBase = 12;

// File sizes from which the information probe infers the levels on offer.
constexpr std::uint32_t sizeWithFourBase = 794624;      // 0xC2000
constexpr std::uint32_t sizeWithSixteenBase = 1611776;  // 0x189800

struct Level {
  std::int16_t width;
  std::int16_t height;
  std::uint32_t offset;  // of the low-resolution image data; 0 for levels 4 to 6
};

constexpr int levelCount = 7;
constexpr int overviewLevel = 0;
constexpr int baseLevel = 3;
constexpr int fourBaseLevel = 4;
constexpr int sixteenBaseLevel = 5;
constexpr int sixtyFourBaseLevel = 6;

constexpr Level levelTable[levelCount] = {
    {96, 64, 10240},    // overview picture, sector 5
    {192, 128, 8192},   // Base/16, sector 4
    {384, 256, 47104},  // Base/4, sector 23
    {768, 512, 196608}, // Base, sector 96
    {1536, 1024, 0},    // 4Base
    {3072, 2048, 0},    // 16Base
    {6144, 4096, 0},    // 64Base
};

// Residual sections: sync pattern, plane selectors.
constexpr std::uint32_t syncPattern = 0xFFFFFE;  // 23 one bits, then a zero bit
enum PlaneSelector : std::uint32_t { lumaPlane = 0, invalidPlane = 1, chroma1Plane = 2, chroma2Plane = 3 };

}  // namespace pcd
