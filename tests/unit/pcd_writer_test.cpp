// The writer is checked against an independent reading of the file layout:
// row groups, offsets and signatures are parsed here from the bytes alone.
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using pcdwriter::Pattern;
using pcdwriter::WriteOptions;
using pcdwriter::YccPicture;
using Bytes = std::vector<std::uint8_t>;

struct LevelPlace {
  int level;
  std::uint32_t width, height, offset;
};
constexpr LevelPlace lowLevels[] = {{1, 192, 128, 8192}, {2, 384, 256, 47104}, {3, 768, 512, 196608}};

// Reads a W x H picture stored as row groups (two luma rows, a chroma1 row,
// a chroma2 row) at `offset`.
YccPicture readRowGroups(const Bytes& file, std::uint32_t offset, std::uint32_t width, std::uint32_t height) {
  YccPicture picture(width, height);
  const std::uint8_t* p = &file.at(offset);
  EXPECT_LE(offset + width * height * 3 / 2, file.size());
  for (std::uint32_t group = 0; group < height / 2; ++group) {
    for (std::uint32_t i = 0; i < 2 * width; ++i) picture.luma[2 * group * width + i] = *p++;
    for (std::uint32_t i = 0; i < width / 2; ++i) picture.chroma1[group * width / 2 + i] = *p++;
    for (std::uint32_t i = 0; i < width / 2; ++i) picture.chroma2[group * width / 2 + i] = *p++;
  }
  return picture;
}

std::string textAt(const Bytes& file, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(&file.at(offset)), 7);
}

// Red, green and blue as the decoder's linear formula (before the tone curve)
// forms them.
void forwardFormula(const pcdwriter::YccSample& s, double rgb[3]) {
  rgb[0] = 1.3584 * s.luma + 1.8215 * (s.chroma2 - 137);
  rgb[1] = 1.3584 * s.luma - 0.4302726 * (s.chroma1 - 156) - 0.9271435 * (s.chroma2 - 137);
  rgb[2] = 1.3584 * s.luma + 2.2179 * (s.chroma1 - 156);
}

TEST(PcdWriterPicture, DownscaleIsRoundedBoxAverage) {
  YccPicture source(4, 4);
  source.luma = {0, 1, 10, 20, 2, 2, 30, 41, 255, 255, 0, 0, 255, 254, 0, 1};
  source.chroma1 = {1, 2, 3, 5};
  source.chroma2 = {200, 100, 50, 0};
  YccPicture half = pcdwriter::downscale(source);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 2u);
  // (0+1+2+2)/4 = 1.25, (10+20+30+41)/4 = 25.25, (255*3+254)/4 = 254.75, 1/4.
  EXPECT_EQ(half.luma, (Bytes{1, 25, 255, 0}));
  EXPECT_EQ(half.chroma1, (Bytes{3}));   // 11/4 = 2.75
  EXPECT_EQ(half.chroma2, (Bytes{88}));  // 350/4 = 87.5 rounds up
}

TEST(PcdWriterPicture, RgbToYccInvertsTheColourFormula) {
  struct Case {
    std::uint8_t red, green, blue;
  };
  const Case colours[] = {{0, 0, 0}, {128, 128, 128}, {200, 200, 200}, {180, 60, 40},
                          {30, 150, 90}, {60, 80, 200}, {250, 250, 10}, {100, 20, 120}};
  for (const Case& c : colours) {
    pcdwriter::YccSample sample = pcdwriter::rgbToYcc(c.red, c.green, c.blue);
    double rgb[3];
    forwardFormula(sample, rgb);
    // One step of Y, C1 or C2 moves a component by at most 2.22.
    EXPECT_NEAR(rgb[0], c.red, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    EXPECT_NEAR(rgb[1], c.green, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    EXPECT_NEAR(rgb[2], c.blue, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
  }
  pcdwriter::YccSample grey = pcdwriter::rgbToYcc(100, 100, 100);
  EXPECT_EQ(grey.chroma1, 156);
  EXPECT_EQ(grey.chroma2, 137);
  // Out of range chrominance is clamped rather than wrapped.
  pcdwriter::YccSample blue = pcdwriter::rgbToYcc(0, 0, 255);
  EXPECT_EQ(blue.chroma1, 255);
  EXPECT_LE(blue.chroma2, 137);
}

TEST(PcdWriterPicture, RgbPictureAveragesChromaOverBlocks) {
  // Left column red, right column blue: chroma is the average of the block.
  Bytes rgb = {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255};
  YccPicture picture = pcdwriter::rgbToYcc(rgb, 2, 2);
  pcdwriter::YccSample red = pcdwriter::rgbToYcc(255, 0, 0), blue = pcdwriter::rgbToYcc(0, 0, 255);
  EXPECT_EQ(picture.luma, (Bytes{red.luma, blue.luma, red.luma, blue.luma}));
  EXPECT_EQ(picture.chroma1[0], (red.chroma1 * 2 + blue.chroma1 * 2 + 2) / 4);
  EXPECT_EQ(picture.chroma2[0], (red.chroma2 * 2 + blue.chroma2 * 2 + 2) / 4);
}

TEST(PcdWriterPatterns, EveryNamedPatternIsMadeAtAnyLevelSize) {
  for (const std::string& name : pcdwriter::patternNames()) {
    auto pattern = pcdwriter::patternNamed(name);
    ASSERT_TRUE(pattern.has_value()) << name;
    for (std::uint32_t width : {96u, 768u, 3072u}) {
      YccPicture picture = pcdwriter::makePattern(*pattern, width, width * 2 / 3);
      EXPECT_EQ(picture.luma.size(), width * (width * 2 / 3));
      EXPECT_EQ(picture.chroma1.size(), picture.luma.size() / 4);
      auto [low, high] = std::minmax_element(picture.luma.begin(), picture.luma.end());
      int spread = *high - *low;
      EXPECT_EQ(spread == 0, *pattern == Pattern::flat) << name;
      if (*pattern != Pattern::flat) {
        EXPECT_GE(spread, 100) << name << " at " << width;
      }
    }
  }
  EXPECT_FALSE(pcdwriter::patternNamed("plaid").has_value());
  YccPicture gradient = pcdwriter::makePattern(Pattern::gradient, 768, 512);
  EXPECT_EQ(gradient.luma.front(), 0);
  EXPECT_EQ(gradient.luma[767], 255);
  EXPECT_EQ(gradient.chroma1.front(), 0);
  EXPECT_EQ(gradient.chroma1.back(), 255);
}

TEST(PcdWriterFile, PictureFileHoldsHeaderAndEveryLowLevel) {
  YccPicture source = pcdwriter::makePattern(Pattern::edges, 768, 512);
  WriteOptions options;
  options.orientation = 0x05;
  options.filler = 0xA5;
  Bytes file = pcdwriter::writePicture(source, options);
  EXPECT_EQ(file.size(), 786432u);  // just past the Base data: the probe offers levels 1 to 3
  EXPECT_EQ(textAt(file, 2048), "PCD_IPI");
  EXPECT_NE(textAt(file, 0), "PCD_OPA");
  EXPECT_EQ(file[3586], 0x05);
  // Between the header and Base/16, and between the levels: filler only.
  for (std::size_t gap : {6144u, 8191u, 45056u, 47103u, 194560u, 196607u}) EXPECT_EQ(file[gap], 0xA5) << gap;

  YccPicture expected = source;
  for (int i = 2; i >= 0; --i) {
    const LevelPlace& place = lowLevels[i];
    YccPicture stored = readRowGroups(file, place.offset, place.width, place.height);
    EXPECT_TRUE(stored == expected) << "level " << place.level;
    EXPECT_TRUE(stored == pcdwriter::expectedPicture(source, place.level)) << "level " << place.level;
    expected = pcdwriter::downscale(expected);
  }
}

TEST(PcdWriterFile, FileSizeAndTruncation) {
  YccPicture source = pcdwriter::makePattern(Pattern::gradient, 768, 512);
  struct Case {
    std::uint32_t fileSize;
    std::optional<std::uint32_t> truncateAt;
    std::size_t expectedSize;
  };
  const Case cases[] = {
      {794624, std::nullopt, 794624},  // claims 4Base without carrying it
      {6143, std::nullopt, 6143},      // a header one byte short
      {0, 300000, 300000},             // cut inside the Base data
      {0, 0, 0},
      {1000000, 900000, 900000},
  };
  for (const Case& c : cases) {
    WriteOptions options;
    options.fileSize = c.fileSize;
    options.truncateAt = c.truncateAt;
    options.filler = 0x3C;
    Bytes file = pcdwriter::writePicture(source, options);
    EXPECT_EQ(file.size(), c.expectedSize);
    if (file.size() > 786432) {
      EXPECT_EQ(file.back(), 0x3C);
    }
  }
}

TEST(PcdWriterFile, OverviewFileHoldsOnePictureAt10240) {
  YccPicture source = pcdwriter::makePattern(Pattern::patches, 768, 512);
  WriteOptions options;
  options.orientation = 3;
  Bytes file = pcdwriter::writeOverview(source, options);
  EXPECT_EQ(file.size(), 10240u + 96 * 64 * 3 / 2);
  EXPECT_EQ(textAt(file, 0), "PCD_OPA");
  EXPECT_EQ(file[3586], 3);
  YccPicture stored = readRowGroups(file, 10240, 96, 64);
  YccPicture expected = pcdwriter::downscale(pcdwriter::downscale(pcdwriter::downscale(source)));
  EXPECT_TRUE(stored == expected);
  EXPECT_TRUE(stored == pcdwriter::expectedPicture(source, 0));
}

TEST(PcdWriterFile, WrongSourceSizesAreRefused) {
  EXPECT_THROW(pcdwriter::writePicture(YccPicture(700, 512)), std::invalid_argument);
  EXPECT_THROW(pcdwriter::writeOverview(YccPicture(100, 100)), std::invalid_argument);
}

}  // namespace
