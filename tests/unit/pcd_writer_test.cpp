// The writer is checked against an independent reading of the file layout:
// row groups, offsets and signatures are parsed here from the bytes alone.
#include "tools/pcd_writer/pcd_writer.h"

#include "tools/pcd_writer/huffman_code.h"

#include "pcd/plane_upsampler.h"
#include "pcd/residual_decoder.h"
#include "stream/mem_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using pcdwriter::Pattern;
using pcdwriter::WriteOptions;
using pcdwriter::YccPicture;
using Bytes = std::vector<std::uint8_t>;

// One stored picture size: its level number, its dimensions and the byte offset where its first
// row group starts.
struct LevelPlace {
  int level;
  std::uint32_t width, height, offset;
};
// Each level takes width * height * 3 / 2 bytes and ends 2048 bytes before the next one starts.
// Level 1 ends at 8192 + 36864 = 45056 and level 2 starts at 47104; level 2 ends at 194560 and
// level 3 starts at 196608. Level 3 ends at 786432.
constexpr LevelPlace lowLevels[] = {{1, 192, 128, 8192}, {2, 384, 256, 47104}, {3, 768, 512, 196608}};

// Reads a W x H picture stored as row groups (two luma rows, a chroma1 row,
// a chroma2 row) at `offset`.
YccPicture readRowGroups(const Bytes& file, std::uint32_t offset, std::uint32_t width, std::uint32_t height) {
  YccPicture picture(width, height);
  // at() throws if the file is shorter than the offset, so a missing level ends the test with an
  // exception here.
  const std::uint8_t* p = &file.at(offset);
  EXPECT_LE(offset + width * height * 3 / 2, file.size());
  // A group is 2 * width luma bytes and two chroma rows of width / 2, so 3 * width bytes for two
  // picture rows. For width 768 that is 2304 bytes, and p runs through the groups without gaps.
  for (std::uint32_t group = 0; group < height / 2; ++group) {
    // Two luma rows lie back to back, so one loop over 2 * width bytes fills rows 2 * group and 2
    // * group + 1.
    for (std::uint32_t i = 0; i < 2 * width; ++i) picture.luma[2 * group * width + i] = *p++;
    for (std::uint32_t i = 0; i < width / 2; ++i) picture.chroma1[group * width / 2 + i] = *p++;
    for (std::uint32_t i = 0; i < width / 2; ++i) picture.chroma2[group * width / 2 + i] = *p++;
  }
  return picture;
}

std::string textAt(const Bytes& file, std::size_t offset) {
  // Seven is the length of the signatures compared below. The explicit length means no terminating
  // zero is needed in the file.
  return std::string(reinterpret_cast<const char*>(&file.at(offset)), 7);
}

// Red, green and blue as the decoder's linear formula (before the tone curve)
// forms them.
void forwardFormula(const pcdwriter::YccSample& s, double rgb[3]) {
  // Chrominance is neutral at chroma1 156 and chroma2 137. There all three components equal 1.3584
  // * luma, so a luma of 74 gives a grey of about 100.5.
  rgb[0] = 1.3584 * s.luma + 1.8215 * (s.chroma2 - 137);
  rgb[1] = 1.3584 * s.luma - 0.4302726 * (s.chroma1 - 156) - 0.9271435 * (s.chroma2 - 137);
  rgb[2] = 1.3584 * s.luma + 2.2179 * (s.chroma1 - 156);
}

TEST(PcdWriterPicture, DownscaleIsRoundedBoxAverage) {
  YccPicture source(4, 4);
  // Four rows of four samples. The top left block is 0, 1 from the first row and 2, 2 from the
  // second, so the values check that blocks are taken across rows and not along them.
  source.luma = {0, 1, 10, 20, 2, 2, 30, 41, 255, 255, 0, 0, 255, 254, 0, 1};
  // A 4 x 4 picture has 2 x 2 chroma samples, so halving it leaves one sample in each chroma
  // plane.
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
  // These colours need chrominance inside 0 to 255, so clamping plays no part here. Even {250,
  // 250, 10} needs a chroma1 of only about 60.
  const Case colours[] = {{0, 0, 0}, {128, 128, 128}, {200, 200, 200}, {180, 60, 40},
                          {30, 150, 90}, {60, 80, 200}, {250, 250, 10}, {100, 20, 120}};
  for (const Case& c : colours) {
    // The conversion is tested by going back: the sample is put through the decoder's formula and
    // must land near the starting colour.
    pcdwriter::YccSample sample = pcdwriter::rgbToYcc(c.red, c.green, c.blue);
    double rgb[3];
    forwardFormula(sample, rgb);
    // One step of Y, C1 or C2 moves a component by at most 2.22.
    EXPECT_NEAR(rgb[0], c.red, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    EXPECT_NEAR(rgb[1], c.green, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
    EXPECT_NEAR(rgb[2], c.blue, 3.0) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
  }
  // Equal red, green and blue must give exactly the two neutral values. An error of one step would
  // tint every grey.
  pcdwriter::YccSample grey = pcdwriter::rgbToYcc(100, 100, 100);
  EXPECT_EQ(grey.chroma1, 156);
  EXPECT_EQ(grey.chroma2, 137);
  // Out of range chrominance is clamped rather than wrapped.
  pcdwriter::YccSample blue = pcdwriter::rgbToYcc(0, 0, 255);
  // Pure blue has a linear luminance of about 29, so chroma1 would need 156 + (255 - 29) / 2.2179,
  // about 258. That is past the byte range and must stop at 255.
  EXPECT_EQ(blue.chroma1, 255);
  EXPECT_LE(blue.chroma2, 137);
}

TEST(PcdWriterPicture, RgbPictureAveragesChromaOverBlocks) {
  // Left column red, right column blue: chroma is the average of the block.
  Bytes rgb = {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255};
  YccPicture picture = pcdwriter::rgbToYcc(rgb, 2, 2);
  pcdwriter::YccSample red = pcdwriter::rgbToYcc(255, 0, 0), blue = pcdwriter::rgbToYcc(0, 0, 255);
  // Luma is kept for each pixel, so it must equal the single-colour conversion, alternating red
  // and blue in both rows.
  EXPECT_EQ(picture.luma, (Bytes{red.luma, blue.luma, red.luma, blue.luma}));
  // The average is taken over the converted and clamped chroma values, two red and two blue.
  // Adding 2 before dividing by 4 rounds to nearest.
  EXPECT_EQ(picture.chroma1[0], (red.chroma1 * 2 + blue.chroma1 * 2 + 2) / 4);
  EXPECT_EQ(picture.chroma2[0], (red.chroma2 * 2 + blue.chroma2 * 2 + 2) / 4);
}

TEST(PcdWriterPatterns, EveryNamedPatternIsMadeAtAnyLevelSize) {
  for (const std::string& name : pcdwriter::patternNames()) {
    auto pattern = pcdwriter::patternNamed(name);
    ASSERT_TRUE(pattern.has_value()) << name;
    // The three widths are those of levels 0, 3 and 5, the smallest and largest stored sizes among
    // them. The height is two thirds of the width.
    for (std::uint32_t width : {96u, 768u, 3072u}) {
      YccPicture picture = pcdwriter::makePattern(*pattern, width, width * 2 / 3);
      EXPECT_EQ(picture.luma.size(), width * (width * 2 / 3));
      EXPECT_EQ(picture.chroma1.size(), picture.luma.size() / 4);
      auto [low, high] = std::minmax_element(picture.luma.begin(), picture.luma.end());
      int spread = *high - *low;
      // A spread of zero must occur for the flat pattern and for no other, so the two conditions
      // are compared with each other.
      EXPECT_EQ(spread == 0, *pattern == Pattern::flat) << name;
      if (*pattern != Pattern::flat) {
        EXPECT_GE(spread, 100) << name << " at " << width;
      }
    }
  }
  EXPECT_FALSE(pcdwriter::patternNamed("plaid").has_value());
  // The gradient must use the full byte range: luma from 0 to 255 along the first row, chroma1
  // from 0 at its first sample to 255 at its last.
  YccPicture gradient = pcdwriter::makePattern(Pattern::gradient, 768, 512);
  EXPECT_EQ(gradient.luma.front(), 0);
  EXPECT_EQ(gradient.luma[767], 255);
  EXPECT_EQ(gradient.chroma1.front(), 0);
  EXPECT_EQ(gradient.chroma1.back(), 255);
}

TEST(PcdWriterFile, PictureFileHoldsHeaderAndEveryLowLevel) {
  YccPicture source = pcdwriter::makePattern(Pattern::edges, 768, 512);
  WriteOptions options;
  // Orientation and filler get values that differ from the defaults' likely zero bytes, so that
  // finding them in the file shows they were written.
  options.orientation = 0x05;
  options.filler = 0xA5;
  Bytes file = pcdwriter::writePicture(source, options);
  EXPECT_EQ(file.size(), 786432u);  // just past the Base data: the probe offers levels 1 to 3
  // The signature at 2048 marks a picture file. The overview signature would stand at 0 and must
  // be absent here.
  EXPECT_EQ(textAt(file, 2048), "PCD_IPI");
  EXPECT_NE(textAt(file, 0), "PCD_OPA");
  // The orientation byte lies at 3586, which is 1538 bytes into the sector that starts at 2048.
  EXPECT_EQ(file[3586], 0x05);
  // Between the header and Base/16, and between the levels: filler only.
  for (std::size_t gap : {6144u, 8191u, 45056u, 47103u, 194560u, 196607u}) EXPECT_EQ(file[gap], 0xA5) << gap;

  YccPicture expected = source;
  // The loop goes from the largest level down, and expected is halved after each comparison. Level
  // 2 is therefore checked against one downscale of the source and level 1 against a downscale of
  // that result.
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
    // Zero asks for the natural size, as the third case shows: with fileSize 0 and a cut at 300000
    // the file still has 300000 bytes.
    std::uint32_t fileSize;
    // Optional, because 0 is a real cut that leaves an empty file and must differ from no cut at
    // all.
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
    // The cut applies after the file has been brought to fileSize: 1000000 cut at 900000 gives
    // 900000 bytes.
    options.truncateAt = c.truncateAt;
    options.filler = 0x3C;
    Bytes file = pcdwriter::writePicture(source, options);
    EXPECT_EQ(file.size(), c.expectedSize);
    // Only a file longer than the Base data ends in filler. The shorter cases end in the header or
    // in picture data, and the empty one has no last byte to read.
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
  // One 96 x 64 picture takes 9216 bytes, so the file ends at 19456 with no padding after it.
  EXPECT_EQ(file.size(), 10240u + 96 * 64 * 3 / 2);
  EXPECT_EQ(textAt(file, 0), "PCD_OPA");
  EXPECT_EQ(file[3586], 3);
  YccPicture stored = readRowGroups(file, 10240, 96, 64);
  // Three halvings take 768 x 512 down to 96 x 64, the size of level 0.
  YccPicture expected = pcdwriter::downscale(pcdwriter::downscale(pcdwriter::downscale(source)));
  EXPECT_TRUE(stored == expected);
  EXPECT_TRUE(stored == pcdwriter::expectedPicture(source, 0));
}

TEST(PcdWriterFile, WrongSourceSizesAreRefused) {
  // 700 x 512 matches no level and 6144 x 4096 is larger than the largest source used here, 3072 x
  // 2048.
  EXPECT_THROW(pcdwriter::writePicture(YccPicture(700, 512)), std::invalid_argument);
  EXPECT_THROW(pcdwriter::writePicture(YccPicture(6144, 4096)), std::invalid_argument);
  EXPECT_THROW(pcdwriter::writeOverview(YccPicture(100, 100)), std::invalid_argument);
}

// ---- Residual sections, read back the way the decoder reads them ----------

// The decoder's bit reader: a 32-bit window that starts with 32 bits not
// from the file, a byte fetched whenever 24 or fewer valid bits remain, a
// whole 2048-byte block read whenever a byte is needed and the block is used
// up. Counts the blocks it reads.
class SectionBitReader {
 public:
  // Only a reference to the file is kept, so the bytes must outlive the reader.
  SectionBitReader(const Bytes& file, std::size_t start) : file_(file), start_(start) {}

  // Drops n bits from the top of the window and refills it from below. Unless the file runs out,
  // 25 to 32 valid bits remain afterwards, at the top of acc. A shift by whole bytes from a full
  // window leaves it full again, so the newest byte is then the lowest one.
  void shiftOut(int n) {
    // Shifting a 32-bit value by 32 is undefined in C++, so that case sets the window to zero
    // directly.
    acc = n == 32 ? 0 : acc << n;
    bits_ -= n;
    while (bits_ <= 24 && !failed) {
      // used_ starts at 2048, so the first byte needed loads block 1. From then on blocks - 1 is
      // the index of the current block.
      if (used_ == 2048) {
        // A block counts only if all its 2048 bytes are in the file. A file that ends inside a
        // block fails here, even if the bytes needed next are present.
        if (start_ + (blocks + 1) * 2048 > file_.size()) {
          failed = true;
          return;
        }
        ++blocks;
        used_ = 0;
      }
      // The new byte goes directly below the valid bits. With 24 valid bits the shift is 0, with
      // 17 it is 7 and the byte fills bits 14 to 7.
      acc |= std::uint32_t(file_[start_ + (blocks - 1) * 2048 + used_++]) << (24 - bits_);
      bits_ += 8;
    }
  }

  // The next bit to decode is bit 31. Headers and codes are therefore compared against the top of
  // this value.
  std::uint32_t acc = 0;
  std::size_t blocks = 0;
  // Once set it stays set, and no more bytes are fetched. Loops over the reader must test it, or
  // they would spin on an empty window.
  bool failed = false;

 private:
  const Bytes& file_;
  std::size_t start_;
  // Equal to the block size, which means no block is loaded yet.
  std::size_t used_ = 2048;
  // Counts the 32 starting bits as valid although they are not from the file. Table reading shifts
  // them out before it looks at anything.
  int bits_ = 32;
};

// Code and mask are aligned to bit 31, so they compare directly with the reader's window.
struct TableEntry {
  std::uint32_t code, mask;
  int length, delta;
};

// The block count is filled in only when the pass reaches its end header; after a failure it stays
// 0. The table sizes cover the tables read completely, even in a failed pass.
struct PassOutcome {
  bool decoded;
  std::size_t blocks;
  std::vector<std::size_t> tableSizes;
  std::vector<int> longestCodes;
};

// One residual pass over planes of the pass size. Codes beyond the row width
// and rows beyond the plane are decoded and dropped.
PassOutcome readSection(const Bytes& file, std::size_t start, int tableCount, YccPicture& planes) {
  SectionBitReader in(file, start);
  PassOutcome outcome{false, 0, {}, {}};
  std::vector<TableEntry> tables[3];
  for (int t = 0; t < tableCount; ++t) {
    in.shiftOut(8);
    // The count is stored less one, so 0 means one entry and 255 means 256.
    std::size_t count = (in.acc & 0xFF) + 1;
    int longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
      TableEntry entry;
      in.shiftOut(8);
      // The length is stored less one as well: a byte of 0 is a 1-bit code and 15 is the longest
      // allowed, 16 bits.
      entry.length = int(in.acc & 0xFF) + 1;
      // A code field has 16 bits, so a longer code cannot be stored and the table is rejected.
      if (entry.length > 16) return outcome;
      in.shiftOut(16);
      // A length of 3 gives ~(2^29 - 1) = 0xE0000000, the top three bits.
      entry.mask = ~((1u << (32 - entry.length)) - 1);
      // The field sits in the low half of the window after the shift. It is moved to the top, and
      // bits past the code's length are masked off.
      entry.code = (in.acc << 16) & entry.mask;
      in.shiftOut(8);
      // The byte is a signed number: 0xFF is -1 and 0x80 is -128.
      entry.delta = std::int8_t(in.acc & 0xFF);
      tables[t].push_back(entry);
      longest = std::max(longest, entry.length);
    }
    outcome.tableSizes.push_back(count);
    outcome.longestCodes.push_back(longest);
  }
  // The window still holds the last four table bytes. Two shifts of 16 drop them and put the first
  // bit after the tables on top.
  in.shiftOut(16);
  in.shiftOut(16);
  // Finds the next 24-bit sync, 23 ones and a zero, at any bit position. The first loop steps by
  // bytes until bits 23 to 12 are ones. Twelve ones fit into 23 at 12 positions, more than the
  // step of 8, so no sync is jumped over. The second loop then steps by bits, and in a longer run
  // of ones it stops at the last 23.
  auto synchronise = [&] {
    while (!in.failed && (in.acc & 0x00FFF000) != 0x00FFF000) in.shiftOut(8);
    while (!in.failed && (in.acc & 0xFFFFFF00) != 0xFFFFFE00) in.shiftOut(1);
  };
  synchronise();
  // The end header carries the row count of the pass as its row number: 1024 for 4Base, 2048 for
  // 16Base.
  const std::uint32_t passRows = planes.height;
  std::vector<std::uint8_t>* plane = nullptr;
  // Both pointers are set before they are used: the synchronisation above leaves either a header
  // on top of the window or the reader failed.
  const std::vector<TableEntry>* table = nullptr;
  std::uint32_t row = 0, x = 0, planeWidth = 0, planeHeight = 0;
  while (!in.failed) {
    // This test has to come before the code search. It is made only where a code would begin, and
    // since a code has at most 16 bits and is not all ones, coded deltas cannot look like 23 ones
    // here.
    if ((in.acc & 0xFFFFFF00) == 0xFFFFFE00) {
      in.shiftOut(16);
      // After 16 bits the last sync byte is in bits 31 to 24, the selector in 23 and 22 and the
      // row number in 21 to 9. The 25 valid bits reach down to bit 7, so the whole number is
      // present.
      std::uint32_t rowNumber = (in.acc >> 9) & 0x1FFF;
      // The end is recognised by the row number alone, before the selector is looked at, so an end
      // header may carry any selector.
      if (rowNumber == passRows) {
        outcome.decoded = !in.failed;
        outcome.blocks = in.blocks;
        return outcome;
      }
      in.shiftOut(8);
      std::uint32_t selector = in.acc >> 30;
      // Two selector bits, 13 row bits and one unused bit make 16. Dropping them puts the first
      // code of the row on top.
      in.shiftOut(16);
      if (selector == 1) return outcome;
      const bool luma = selector == 0;
      plane = luma ? &planes.luma : selector == 2 ? &planes.chroma1 : &planes.chroma2;
      // Selectors 0, 2 and 3 use tables 0, 1 and 2.
      table = &tables[luma ? 0 : selector - 1];
      // A chrominance row in a pass that read only one table has nothing to decode with, so the
      // pass fails.
      if (table->empty()) return outcome;
      // Chrominance rows are numbered in luminance rows. Numbers 6 and 7 both mean chroma row 3,
      // which is why odd numbers are accepted.
      row = luma ? rowNumber : rowNumber / 2;
      planeWidth = luma ? planes.width : planes.chromaWidth();
      planeHeight = luma ? planes.height : planes.chromaHeight();
      x = 0;
      continue;
    }
    const TableEntry* match = nullptr;
    // The codes are prefix-free, so at most one entry matches and the order of the entries does
    // not matter.
    for (const TableEntry& entry : *table) {
      if ((in.acc & entry.mask) == entry.code) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) {
      // An unknown code gives up the rest of the row and goes on at the next header. The samples
      // not reached keep their predicted values.
      synchronise();
      continue;
    }
    // Surplus codes and rows outside the plane are still decoded and consumed below, to keep the
    // bit position right, but nothing is stored.
    if (row < planeHeight && x < planeWidth) {
      std::uint8_t& sample = (*plane)[std::size_t(row) * planeWidth + x];
      // The sum is formed as int and clamped: 250 with a delta of 10 becomes 255 and does not wrap
      // to 4.
      sample = std::uint8_t(std::clamp(sample + match->delta, 0, 255));
    }
    ++x;
    in.shiftOut(match->length);
  }
  // Reached only when the blocks ran out before the end header, so decoded is still false.
  return outcome;
}

// 8192 bytes after the end of the Base data at 786432, and a block boundary: 388 * 2048.
constexpr std::size_t fourBaseStart = 794624;

TEST(PcdWriterResiduals, CodeTablesArePrefixFreeAtMostSixteenBitsAndNeverAllOnes) {
  // A histogram is indexed by delta + 128, so index 0 counts delta -128.
  pcdwriter::DeltaHistogram fibonacci{}, single{}, pair{}, flatAll{};
  std::uint32_t a = 1, b = 1;
  for (int i = 0; i < 40; ++i) {  // unlimited Huffman lengths would reach 39
    fibonacci[i * 3] = a;
    // The sum is made in 64 bits and capped, so a count cannot wrap and break the growing order.
    std::uint32_t next = std::min<std::uint64_t>(0xFFFFFFFFu, std::uint64_t(a) + b);
    a = b;
    b = next;
  }
  // A lone delta of 5 checks the case where a Huffman tree would have one leaf and a code length
  // of zero.
  single[128 + 5] = 1000;
  // Two deltas with very unequal counts. They also serve below to show which entry is kept or
  // substituted.
  pair[128 - 1] = 3;
  pair[128 + 1] = 1000000;
  for (auto& count : flatAll) count = 7;
  const pcdwriter::DeltaHistogram* histograms[] = {&fibonacci, &single, &pair, &flatAll};
  for (const pcdwriter::DeltaHistogram* histogram : histograms) {
    for (pcdwriter::TableShape shape : {pcdwriter::TableShape::fromHistogram, pcdwriter::TableShape::everyDelta,
                                        pcdwriter::TableShape::singleEntry, pcdwriter::TableShape::lengthLadder}) {
      pcdwriter::CodeTable table = pcdwriter::buildCodeTable(*histogram, shape);
      double kraft = 0;
      int longest = 0;
      for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const pcdwriter::CodeEntry& entry = table.entries[i];
        ASSERT_GE(entry.length, 1);
        ASSERT_LE(entry.length, 16);
        // Codes are left-aligned in 16 bits. A length of 3 gives 0xFFFF << 13, cut to 16 bits:
        // 0xE000.
        const std::uint32_t mask = 0xFFFFu << (16 - entry.length) & 0xFFFFu;
        EXPECT_EQ(entry.code & ~mask & 0xFFFFu, 0u) << "bits beyond the length are clear";
        // A code equal to its own mask would be all ones.
        EXPECT_NE(entry.code, mask) << "no code is all ones";
        for (std::size_t j = 0; j < i; ++j) {
          const pcdwriter::CodeEntry& other = table.entries[j];
          // Two codes are compared over the shorter length. Equality there would make one the
          // prefix of the other.
          const std::uint32_t shorter = 0xFFFFu << (16 - std::min(entry.length, other.length)) & 0xFFFFu;
          EXPECT_NE(entry.code & shorter, other.code & shorter) << "prefix-free";
        }
        // Adds 2^-length for each code. The terms are powers of two no smaller than 2^-16, so the
        // sum is exact. A single 1-bit code gives 0.5, and the free 1-bit code supplies the other
        // half.
        kraft += std::ldexp(1.0, -entry.length);
        longest = std::max<int>(longest, entry.length);
      }
      // Complete but for the one all-ones code that is kept free.
      EXPECT_DOUBLE_EQ(kraft + std::ldexp(1.0, -longest), 1.0);
      // The other two shapes have a fixed number of entries, so they cannot keep every delta that
      // occurs.
      const bool everyDeltaKept =
          shape == pcdwriter::TableShape::fromHistogram || shape == pcdwriter::TableShape::everyDelta;
      for (int delta = -128; delta <= 127; ++delta) {
        if (everyDeltaKept && (*histogram)[delta + 128] > 0) {
          EXPECT_EQ(table.entryOf(delta).delta, delta);
        }
      }
    }
  }
  // One entry for each of the 40 deltas that occur, and none for the others.
  EXPECT_EQ(pcdwriter::buildCodeTable(fibonacci, pcdwriter::TableShape::fromHistogram).entries.size(), 40u);
  // The single entry is the most frequent delta: 1 occurs 1000000 times, -1 only 3 times.
  EXPECT_EQ(pcdwriter::buildCodeTable(pair, pcdwriter::TableShape::singleEntry).entries[0].delta, 1);
  // A delta without an entry gets the nearest one: -100 is 99 away from -1 and 101 away from 1.
  EXPECT_EQ(pcdwriter::buildCodeTable(pair, pcdwriter::TableShape::fromHistogram).entryOf(-100).delta, -1);
}

// What a decoder of the written file ends with after each pass: the Base
// picture read from the file, doubled, corrected by the 4Base section (read
// with `tableCount` tables), doubled, corrected by the 16Base section.
struct Decoded {
  PassOutcome fourBasePass{}, sixteenBasePass{};
  YccPicture fourBase, sixteenBase;
  // Stays 0 when the 16Base pass is not tried.
  std::size_t sixteenBaseStart = 0;
};

Decoded decodeFile(const Bytes& file, int tableCount, bool withSixteenBase) {
  Decoded result;
  result.fourBase = pcdwriter::upsample(readRowGroups(file, 196608, 768, 512));
  result.fourBasePass = readSection(file, fourBaseStart, tableCount, result.fourBase);
  // The 16Base section is found from the blocks the 4Base pass read, so without a complete 4Base
  // pass its place is unknown.
  if (!withSixteenBase || !result.fourBasePass.decoded) return result;
  std::size_t stop = fourBaseStart + result.fourBasePass.blocks * 2048;
  // With 99 blocks the pass stops at sector 388 + 99 = 487, and the next section starts at sector
  // 499, byte 1021952.
  result.sixteenBaseStart = (stop / 2048 + 12) * 2048;
  // The prediction is the corrected 4Base picture. Any error left in it carries over into the
  // 16Base pass.
  result.sixteenBase = pcdwriter::upsample(result.fourBase);
  result.sixteenBasePass = readSection(file, result.sixteenBaseStart, tableCount, result.sixteenBase);
  return result;
}

// The same climb with the library's own residual passes, as the decode
// driver does it: planes at the final width's stride, the 4Base section
// 8192 bytes after the Base data, the 16Base section 12 sectors after the
// sector where the 4Base pass stopped.
struct LibraryDecode {
  // Both results start as failures, so a pass that is not reached reads as failed.
  kelp::ResultCode fourBaseResult = kelp::BADI, sixteenBaseResult = kelp::BADI;
  YccPicture fourBase, sixteenBase;
};

// Copies a picture out of planes with a wide stride into one whose rows are packed, so that it can
// be compared with the writer's pictures.
YccPicture planesAt(const std::vector<std::uint8_t> (&planes)[3], std::uint32_t stride, std::uint32_t width,
                    std::uint32_t height) {
  YccPicture picture(width, height);
  std::vector<std::uint8_t>* targets[3] = {&picture.luma, &picture.chroma1, &picture.chroma2};
  for (int p = 0; p < 3; ++p) {
    // Chrominance rows are half as wide and half as many, but start at the same stride as
    // luminance rows.
    const std::uint32_t w = p == 0 ? width : width / 2, h = p == 0 ? height : height / 2;
    for (std::uint32_t y = 0; y < h; ++y)
      std::copy_n(&planes[p][std::size_t(y) * stride], w, &(*targets[p])[std::size_t(y) * w]);
  }
  return picture;
}

LibraryDecode decodeWithLibrary(const Bytes& file, std::uint32_t finalWidth) {
  LibraryDecode result;
  // All planes use the final width as stride from the start, which leaves room to double the
  // picture in place up to its final size.
  const std::uint32_t stride = finalWidth;
  std::vector<std::uint8_t> planes[3];
  for (auto& plane : planes) plane.assign(std::size_t(finalWidth) * (finalWidth * 2 / 3) + 1, 0);
  YccPicture base = readRowGroups(file, 196608, 768, 512);
  const std::vector<std::uint8_t>* sources[3] = {&base.luma, &base.chroma1, &base.chroma2};
  for (int p = 0; p < 3; ++p) {
    const std::uint32_t w = p == 0 ? 768 : 384, h = p == 0 ? 512 : 256;
    for (std::uint32_t y = 0; y < h; ++y)
      std::copy_n(&(*sources[p])[std::size_t(y) * w], w, &planes[p][std::size_t(y) * stride]);
    pcd::upsample2x(w, h, stride, planes[p].data());
  }
  VMemStream stream(file.data(), std::uint32_t(file.size()));
  kelp::ProgressReporter silent{nullptr, nullptr, 0};
  if (!stream.seek(std::int32_t(fourBaseStart), VStream::fromStart)) return result;
  result.fourBaseResult =
      pcd::decodeResiduals(stream, finalWidth, 1024, planes[0].data(), planes[1].data(), planes[2].data(), silent);
  // Copied now, because the doubling below overwrites the 4Base picture in the same planes.
  result.fourBase = planesAt(planes, stride, 1536, 1024);
  if (result.fourBaseResult != kelp::RCOK || finalWidth < 3072) return result;
  pcd::upsample2x(1536, 1024, stride, planes[0].data());
  // The chrominance planes of a 1536 x 1024 picture are 768 x 512.
  pcd::upsample2x(768, 512, stride, planes[1].data());
  pcd::upsample2x(768, 512, stride, planes[2].data());
  // The place of the next section follows from where the library's own stream stands, so a pass
  // that reads one block too many or too few misses it.
  std::int32_t stop = stream.tell();
  if (!stream.seek((stop / 2048 + 12) * 2048, VStream::fromStart)) return result;
  result.sixteenBaseResult =
      pcd::decodeResiduals(stream, finalWidth, 2048, planes[0].data(), planes[1].data(), planes[2].data(), silent);
  result.sixteenBase = planesAt(planes, stride, 3072, 2048);
  return result;
}

// Both planes must have the same size. A mean squared error of 1 gives about 48.1 dB.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal planes would divide by zero, so they get a fixed 99 dB, above the values expected for
  // differing planes.
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The source of every 16Base test, made once.
const YccPicture& sixteenBaseSource(Pattern pattern) {
  // References handed out earlier stay valid when another pattern is added, since a std::map does
  // not move its elements.
  static std::map<Pattern, YccPicture> sources;
  auto found = sources.find(pattern);
  if (found == sources.end()) found = sources.emplace(pattern, pcdwriter::makePattern(pattern, 3072, 2048)).first;
  return found->second;
}

TEST(PcdWriterResiduals, FlatPictureSectionsLieWhereTheBitCountsPutThem) {
  // Every delta is 0: each table is one 1-bit entry (5 bytes), a luminance
  // row record of the 4Base pass is 24 + 16 + 1536 bits = 197 bytes, and so
  // on. The end sync of the 4Base section stands at byte 15 + 1024 * 197 =
  // 201743; the decoder has then fetched ceil((201743 * 8 + 16 + 25) / 8) =
  // 201749 bytes, 99 blocks. The 16Base section follows 12 blocks later, at
  // 794624 + 111 * 2048; its end sync at 15 + 1024 * (2 * 389 + 2 * 197) =
  // 1200143 needs 1200149 bytes, 587 blocks.
  pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(sixteenBaseSource(Pattern::flat));
  const Bytes& file = encoded.file;
  EXPECT_EQ(encoded.fourBaseBlocks, 99u);
  EXPECT_EQ(encoded.sixteenBaseSection, 1021952u);
  EXPECT_EQ(encoded.sixteenBaseBlocks, 587u);
  EXPECT_EQ(file.size(), 1021952u + 587 * 2048);
  // A table with one entry is count 0, length 0, two code bytes of 0 and delta 0. Three such
  // tables are 15 zero bytes.
  const Bytes tables(file.begin() + fourBaseStart, file.begin() + fourBaseStart + 15);
  EXPECT_EQ(tables, Bytes(15, 0));
  const std::uint8_t firstRows[] = {0xFF, 0xFF, 0xFE, 0x00, 0x00};
  // memcmp with an explicit length is used because the headers contain zero bytes. After the sync
  // come 16 bits: selector, row number and one spare bit, so row 1 reads 0x0002 and row 1024 reads
  // 0x0800.
  EXPECT_EQ(0, std::memcmp(&file[fourBaseStart + 15], firstRows, 5));
  EXPECT_EQ(0, std::memcmp(&file[fourBaseStart + 15 + 197], "\xFF\xFF\xFE\x00\x02", 5));  // row 1
  EXPECT_EQ(0, std::memcmp(&file[fourBaseStart + 15 + 1024 * 197], "\xFF\xFF\xFE\x08\x00", 5));  // end: row 1024
  // In the 16Base section two luminance rows of 24 + 16 + 3072 bits = 389 bytes come first, then
  // one row of each chrominance plane. Selector 2 in the top bits gives 0x80, selector 3 gives
  // 0xC0.
  EXPECT_EQ(0, std::memcmp(&file[1021952 + 15 + 2 * 389], "\xFF\xFF\xFE\x80\x00", 5));  // chroma1, row 0
  EXPECT_EQ(0, std::memcmp(&file[1021952 + 15 + 2 * 389 + 197], "\xFF\xFF\xFE\xC0\x00", 5));  // chroma2, row 0

  Decoded decoded = decodeFile(file, 3, true);
  ASSERT_TRUE(decoded.fourBasePass.decoded);
  ASSERT_TRUE(decoded.sixteenBasePass.decoded);
  EXPECT_EQ(decoded.fourBasePass.blocks, 99u);
  EXPECT_EQ(decoded.sixteenBasePass.blocks, 587u);
  EXPECT_TRUE(decoded.sixteenBase == sixteenBaseSource(Pattern::flat));
}

TEST(PcdWriterResiduals, BlockCountFollowsTheRefillRuleNotTheBytesWritten) {
  // A flat 4Base file: one 5-byte table, F filler bytes, 1024 rows of 197
  // bytes. The decoder fetches 201739 + F bytes; with F = 1013 that is
  // exactly 99 blocks, with F = 1014 one byte more, although the section's
  // own bytes (201738 + F) still fit in 99 blocks.
  struct Case {
    std::uint32_t fillerBytes, firstSyncBit;
    std::uint32_t blocks;
  };
  // With 1013 filler bytes the end sync starts at byte 202746, and 41 more bits need 6 bytes:
  // 202752 = 99 * 2048. A first sync at bit 7 makes it 48 bits, still 6 bytes, so the count stays
  // 99.
  const Case cases[] = {{1013, 0, 99}, {1014, 0, 100}, {1013, 7, 99}, {1012, 7, 99}, {1014, 3, 100}};
  const YccPicture source = pcdwriter::makePattern(Pattern::flat, 1536, 1024);
  for (const Case& c : cases) {
    WriteOptions options;
    options.fourBase.fillerBytes = c.fillerBytes;
    options.fourBase.firstSyncBit = c.firstSyncBit;
    pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source, options);
    EXPECT_EQ(encoded.fourBaseBlocks, c.blocks) << c.fillerBytes << "/" << c.firstSyncBit;
    // The file ends with the last block the decoder reads, including a block needed only for its
    // look-ahead.
    EXPECT_EQ(encoded.file.size(), fourBaseStart + c.blocks * 2048);
    Decoded decoded = decodeFile(encoded.file, 1, false);
    EXPECT_TRUE(decoded.fourBasePass.decoded);
    EXPECT_EQ(decoded.fourBasePass.blocks, c.blocks) << c.fillerBytes << "/" << c.firstSyncBit;
  }
}

TEST(PcdWriterResiduals, SixteenBaseRoundTripsAndBeatsTheUpsampledBase) {
  for (Pattern pattern : {Pattern::gradient, Pattern::edges, Pattern::texture, Pattern::patches}) {
    const YccPicture& source = sixteenBaseSource(pattern);
    pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source);
    EXPECT_GE(encoded.file.size(), 1611776u);  // the probe offers every level
    EXPECT_EQ(encoded.fourBaseTables, 3u);
    Decoded decoded = decodeFile(encoded.file, 3, true);
    ASSERT_TRUE(decoded.fourBasePass.decoded);
    ASSERT_TRUE(decoded.sixteenBasePass.decoded);
    // Writer and reader must agree on the block count, because the start of the 16Base section is
    // computed from it.
    EXPECT_EQ(decoded.fourBasePass.blocks, encoded.fourBaseBlocks);
    EXPECT_EQ(decoded.sixteenBaseStart, encoded.sixteenBaseSection);
    EXPECT_TRUE(decoded.fourBase == encoded.levels[4]);
    EXPECT_TRUE(decoded.sixteenBase == encoded.levels[5]);
    EXPECT_TRUE(decoded.sixteenBase == pcdwriter::expectedPicture(source, 5));

    // Only the luminance of the 4Base pass is corrected; its chrominance is
    // the doubled Base chrominance.
    YccPicture doubledBase = pcdwriter::upsample(readRowGroups(encoded.file, 196608, 768, 512));
    EXPECT_EQ(decoded.fourBase.chroma1, doubledBase.chroma1);
    const double upsampled = psnr(pcdwriter::upsample(doubledBase).luma, source.luma);
    const double corrected = psnr(decoded.sixteenBase.luma, source.luma);
    std::printf("    16Base luminance PSNR: %.1f dB decoded, %.1f dB upsampled Base\n", corrected, upsampled);
    // The residuals must gain at least 3 dB over doubling the Base picture twice, which shows that
    // they carry real detail.
    EXPECT_GT(corrected, upsampled + 3.0);
    EXPECT_GT(psnr(decoded.sixteenBase.chroma2, source.chroma2), psnr(pcdwriter::upsample(doubledBase).chroma2, source.chroma2));
  }
}

TEST(PcdWriterResiduals, FourBaseDecodeReadsOneTableAndPassesOverTheOthers) {
  const YccPicture& source = sixteenBaseSource(Pattern::edges);
  pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source);
  // After one table the reader searches for the first sync, and the other two tables are skipped
  // like filler.
  Decoded oneTable = decodeFile(encoded.file, 1, false);
  ASSERT_TRUE(oneTable.fourBasePass.decoded);
  EXPECT_EQ(oneTable.fourBasePass.blocks, encoded.fourBaseBlocks);
  EXPECT_TRUE(oneTable.fourBase == encoded.levels[4]);

  // With chrominance rows in the 4Base section a one-table decode fails;
  // three tables correct the chrominance too.
  WriteOptions options;
  options.fourBase.chromaRows = true;
  pcdwriter::EncodedPicture withChroma = pcdwriter::encodePicture(source, options);
  // The pass fails at the first chrominance row, whose table was not read.
  EXPECT_FALSE(decodeFile(withChroma.file, 1, false).fourBasePass.decoded);
  Decoded threeTables = decodeFile(withChroma.file, 3, true);
  ASSERT_TRUE(threeTables.sixteenBasePass.decoded);
  EXPECT_TRUE(threeTables.fourBase == withChroma.levels[4]);
  EXPECT_TRUE(threeTables.sixteenBase == withChroma.levels[5]);
  EXPECT_TRUE(threeTables.fourBase.chroma1 == pcdwriter::downscale(source).chroma1);
}

TEST(PcdWriterResiduals, TableShapes) {
  struct Case {
    pcdwriter::TableShape shape;
    std::size_t entries;  // 0: whatever the histogram gives
    int longestCode;      // 0: not fixed
  };
  const Case cases[] = {
      {pcdwriter::TableShape::fromHistogram, 0, 0},
      {pcdwriter::TableShape::singleEntry, 1, 1},
      {pcdwriter::TableShape::everyDelta, 256, 0},
      {pcdwriter::TableShape::lengthLadder, 16, 16},
  };
  const YccPicture source = pcdwriter::makePattern(Pattern::edges, 1536, 1024);
  for (const Case& c : cases) {
    WriteOptions options;
    options.fourBase.tableShape = c.shape;
    pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source, options);
    // A 1536 x 1024 source has no 16Base section, and its 4Base section carries only the luminance
    // table.
    ASSERT_EQ(encoded.fourBaseTables, 1u);
    Decoded decoded = decodeFile(encoded.file, 1, false);
    ASSERT_TRUE(decoded.fourBasePass.decoded) << int(c.shape);
    EXPECT_TRUE(decoded.fourBase == encoded.levels[4]) << int(c.shape);
    if (c.entries != 0) {
      EXPECT_EQ(decoded.fourBasePass.tableSizes[0], c.entries) << int(c.shape);
    }
    if (c.longestCode != 0) {
      EXPECT_EQ(decoded.fourBasePass.longestCodes[0], c.longestCode) << int(c.shape);
    }
    EXPECT_LE(decoded.fourBasePass.longestCodes[0], 16);
  }
  // The edges need many deltas; a single entry cannot reproduce them.
  WriteOptions single;
  single.fourBase.tableShape = pcdwriter::TableShape::singleEntry;
  // The expected picture must take the table shape into account: deltas replaced by the single
  // entry change the result.
  EXPECT_FALSE(pcdwriter::expectedPicture(source, 4, single) == pcdwriter::expectedPicture(source, 4));
}

TEST(PcdWriterResiduals, NoiseNeedsLengthLimitedCodesAndLargeDeltasClamp) {
  // Noise against a smooth prediction: every delta occurs, some beyond +-127
  // (clamped, so the 4Base picture differs from its target), and the 4Base
  // section is too large for a file that offers only 4Base.
  EXPECT_THROW(pcdwriter::writePicture(pcdwriter::makePattern(Pattern::noise, 1536, 1024)), std::runtime_error);
  const YccPicture& source = sixteenBaseSource(Pattern::noise);
  WriteOptions options;
  options.fourBase.tableShape = pcdwriter::TableShape::everyDelta;
  pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source, options);
  Decoded decoded = decodeFile(encoded.file, 3, false);
  ASSERT_TRUE(decoded.fourBasePass.decoded);
  // With this shape the table has all 256 entries, whatever deltas occur.
  EXPECT_EQ(decoded.fourBasePass.tableSizes[0], 256u);
  EXPECT_LE(decoded.fourBasePass.longestCodes[0], 16);
  EXPECT_EQ(decoded.fourBasePass.blocks, encoded.fourBaseBlocks);
  EXPECT_TRUE(decoded.fourBase == encoded.levels[4]);
  const YccPicture fourBaseSource = pcdwriter::downscale(source);
  // A delta is one signed byte. A prediction of 20 for a target of 200 needs +180 but gets at most
  // +127, so it ends no higher than 147.
  EXPECT_FALSE(encoded.levels[4].luma == fourBaseSource.luma);
}

TEST(PcdWriterResiduals, SectionVariantsDecodeToTheSamePlanes) {
  // Filler, an odd first sync position, odd chrominance row numbers, an end
  // header with selector 3, surplus codes and rows beyond the plane change
  // the bytes, not what a sound decoder ends with.
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to plain function pointers.
    void (*apply)(pcdwriter::SectionOptions&);
  };
  // The extra rows avoid number 2048, which would read as the end header. Row 2051 of chroma1 is
  // plane row 1025, past the last row 1023, and 8191 is the largest number that fits in 13 bits.
  const Case cases[] = {
      {"filler 0x00", [](pcdwriter::SectionOptions& o) { o.fillerBytes = 300; }},
      {"filler 0xFF, sync at bit 5", [](pcdwriter::SectionOptions& o) { o.fillerBytes = 7; o.fillerValue = 0xFF; o.firstSyncBit = 5; }},
      {"sync at bit 3", [](pcdwriter::SectionOptions& o) { o.firstSyncBit = 3; }},
      {"odd chroma row numbers", [](pcdwriter::SectionOptions& o) { o.oddChromaRowNumbers = true; }},
      {"end selector 3", [](pcdwriter::SectionOptions& o) { o.endSelector = 3; }},
      {"surplus codes", [](pcdwriter::SectionOptions& o) { o.surplusCodes = 5; }},
      {"rows beyond the plane",
       [](pcdwriter::SectionOptions& o) { o.extraRows = {{0, 2049}, {2, 2051}, {3, 8191}, {0, 4097}}; }},
  };
  const YccPicture& source = sixteenBaseSource(Pattern::edges);
  const YccPicture plain = pcdwriter::expectedPicture(source, 5);
  for (const Case& c : cases) {
    WriteOptions options;
    c.apply(options.sixteenBase);
    pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source, options);
    Decoded decoded = decodeFile(encoded.file, 3, true);
    ASSERT_TRUE(decoded.sixteenBasePass.decoded) << c.name;
    // The variants change the section's length, so the block count is compared with the writer's
    // own figure and not with a constant.
    EXPECT_EQ(decoded.sixteenBasePass.blocks, encoded.sixteenBaseBlocks) << c.name;
    EXPECT_TRUE(decoded.sixteenBase == encoded.levels[5]) << c.name;
    // Without this check a variant could change the writer's expectation and the decoded picture
    // in the same way and go unnoticed.
    EXPECT_TRUE(encoded.levels[5] == plain) << c.name;
    LibraryDecode library = decodeWithLibrary(encoded.file, 3072);
    ASSERT_EQ(library.sixteenBaseResult, kelp::RCOK) << c.name;
    EXPECT_TRUE(library.sixteenBase == encoded.levels[5]) << c.name;
  }
}

TEST(PcdWriterResiduals, TheLibraryDecodesWhatTheWriterExpects) {
  struct Case {
    const char* name;
    // finalWidth sets how far the library climbs: at 1536 it stops after the 4Base pass even if
    // the file holds a 16Base section.
    std::uint32_t sourceWidth, finalWidth;
    void (*apply)(WriteOptions&);
    // The 16Base code is compared only for a final width of 3072. In the other cases it names the
    // starting value.
    kelp::ResultCode fourBase, sixteenBase;
  };
  const Case cases[] = {
      {"16Base file at 16Base", 3072, 3072, [](WriteOptions&) {}, kelp::RCOK, kelp::RCOK},
      {"16Base file at 4Base: one table read", 3072, 1536, [](WriteOptions&) {}, kelp::RCOK, kelp::BADI},
      {"4Base file", 1536, 1536, [](WriteOptions&) {}, kelp::RCOK, kelp::BADI},
      {"chroma rows in 4Base, at 16Base", 3072, 3072, [](WriteOptions& o) { o.fourBase.chromaRows = true; },
       kelp::RCOK, kelp::RCOK},
      {"chroma rows in 4Base, at 4Base", 3072, 1536, [](WriteOptions& o) { o.fourBase.chromaRows = true; },
       kelp::BADI, kelp::BADI},
      {"single-entry and ladder tables", 3072, 3072,
       [](WriteOptions& o) {
         o.fourBase.tableShape = pcdwriter::TableShape::singleEntry;
         o.sixteenBase.tableShape = pcdwriter::TableShape::lengthLadder;
       },
       kelp::RCOK, kelp::RCOK},
      {"256-entry tables", 1536, 1536, [](WriteOptions& o) { o.fourBase.tableShape = pcdwriter::TableShape::everyDelta; },
       kelp::RCOK, kelp::BADI},
      {"cut inside the 4Base section", 1536, 1536, [](WriteOptions& o) { o.truncateAt = 794624 + 5000; }, kelp::BADI,
       kelp::BADI},
  };
  for (const Case& c : cases) {
    const YccPicture source = c.sourceWidth == 3072 ? sixteenBaseSource(Pattern::patches)
                                                    : pcdwriter::makePattern(Pattern::patches, 1536, 1024);
    WriteOptions options;
    c.apply(options);
    pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source, options);
    LibraryDecode library = decodeWithLibrary(encoded.file, c.finalWidth);
    EXPECT_EQ(library.fourBaseResult, c.fourBase) << c.name;
    // A failed pass leaves partly corrected planes, so the picture is compared only after success.
    if (c.fourBase == kelp::RCOK) {
      EXPECT_TRUE(library.fourBase == encoded.levels[4]) << c.name;
    }
    if (c.finalWidth == 3072) {
      EXPECT_EQ(library.sixteenBaseResult, c.sixteenBase) << c.name;
      if (c.sixteenBase == kelp::RCOK) {
        EXPECT_TRUE(library.sixteenBase == encoded.levels[5]) << c.name;
      }
    }
  }
}

TEST(PcdWriterResiduals, DamagedFiles) {
  const YccPicture source = pcdwriter::makePattern(Pattern::gradient, 1536, 1024);
  const Bytes sound = pcdwriter::writePicture(source);
  // Cut inside the section: the decoder runs out of blocks.
  WriteOptions cut;
  // Three whole blocks remain. The reader fails when it asks for the fourth.
  cut.truncateAt = std::uint32_t(fourBaseStart + 2048 * 3);
  Bytes truncated = pcdwriter::writePicture(source, cut);
  EXPECT_EQ(truncated.size(), fourBaseStart + 2048 * 3);
  EXPECT_FALSE(decodeFile(truncated, 1, false).fourBasePass.decoded);
  // Flipped bits invert exactly those bits.
  WriteOptions flips;
  // Bits are numbered from the top of each byte: bit 0 is 0x80 of byte 0, bit 7 of byte 2048 is
  // 0x01 and bit 1 of the section's first byte is 0x40.
  flips.flippedBits = {0, 2048 * 8 + 7, fourBaseStart * 8 + 1};
  Bytes flipped = pcdwriter::writePicture(source, flips);
  // Must hold before the loop, which indexes both files with the same i.
  ASSERT_EQ(flipped.size(), sound.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) differing += sound[i] != flipped[i];
  // The three flips lie in three different bytes, so exactly three bytes may differ.
  EXPECT_EQ(differing, 3u);
  EXPECT_EQ(flipped[0], sound[0] ^ 0x80);
  EXPECT_EQ(flipped[2048], sound[2048] ^ 0x01);
  EXPECT_EQ(flipped[fourBaseStart], sound[fourBaseStart] ^ 0x40);
  // The first bit number past the end of the file must be refused.
  flips.flippedBits = {sound.size() * 8};
  EXPECT_THROW(pcdwriter::writePicture(source, flips), std::invalid_argument);
}

TEST(PcdWriterResiduals, FileSizesLandInTheProbeBands) {
  struct Case {
    std::uint32_t width;
    std::size_t atLeast, below;
  };
  // A 4Base file has to stay below 1611776 bytes or it would be taken for one with a 16Base
  // section. That leaves 817152 bytes after 794624, or 399 blocks, so the section may have at most
  // 398.
  const Case cases[] = {{768, 0, 794624}, {1536, 794624, 1611776}, {3072, 1611776, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    Bytes file = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::gradient, c.width, c.width * 2 / 3));
    EXPECT_GE(file.size(), c.atLeast) << c.width;
    EXPECT_LT(file.size(), c.below) << c.width;
  }
}

TEST(PcdWriterResiduals, ExpectedLevelSixIsTheDoubledSixteenBase) {
  const YccPicture& source = sixteenBaseSource(Pattern::flat);
  YccPicture level6 = pcdwriter::expectedPicture(source, 6);
  EXPECT_EQ(level6.width, 6144u);
  EXPECT_EQ(level6.chroma1.size(), 3072u * 2048);
  // The flat source is reproduced exactly at 16Base, so the doubled source can stand for the
  // doubled decoded picture.
  EXPECT_TRUE(level6 == pcdwriter::upsample(source));
  // Level 5 needs a 16Base source; a 1536 x 1024 picture has nothing to correct it with.
  EXPECT_THROW(pcdwriter::expectedPicture(pcdwriter::makePattern(Pattern::flat, 1536, 1024), 5), std::invalid_argument);
}

}  // namespace
