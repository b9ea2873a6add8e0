// Damaged-disc sweeps on a writer-made 16Base file, decoded at 16Base (both
// residual sections): random bit flips and byte runs in each region, table
// counts made overlong or minimal, rows beyond the plane and surplus codes.
// (Cuts and endless sections: robustness_truncation_test.) Every
// call must answer RCOK or BADI (OMEM where the host refused the bitmap) with
// nothing left allocated, freeBitmap called as the outcome demands and the
// host's list intact; the sanitizer preset adds out-of-bounds and leak checks.
//
// Most decodes stop at the host's allocBitmap, which answers null (see
// decodeSixteenBase); every eighth variant decodes in full.
#include "tests/unit/robustness_pictures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

namespace {

using robustness::answeredSoundly;
using robustness::codeText;
using robustness::decodeSixteenBase;
using robustness::tableBlockLength;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t sector = 2048;

struct Region {
  const char* name;
  std::uint32_t begin, end;
};

std::vector<Region> regionsOf(const pcdwriter::EncodedPicture& picture) {
  const Bytes& file = picture.file;
  const std::uint32_t fourBaseTables = tableBlockLength(file, picture.fourBaseSection, picture.fourBaseTables);
  const std::uint32_t sixteenBaseTables =
      tableBlockLength(file, picture.sixteenBaseSection, picture.sixteenBaseTables);
  return {
      {"header", 0, 6144},
      {"Base data", 196608, 196608 + 589824},
      {"4Base tables", picture.fourBaseSection, picture.fourBaseSection + fourBaseTables},
      {"4Base rows", picture.fourBaseSection + fourBaseTables, picture.fourBaseSection + picture.fourBaseBlocks * sector},
      {"16Base tables", picture.sixteenBaseSection, picture.sixteenBaseSection + sixteenBaseTables},
      {"16Base rows", picture.sixteenBaseSection + sixteenBaseTables,
       picture.sixteenBaseSection + picture.sixteenBaseBlocks * sector},
  };
}

class DamagedDisc : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::cout << "[ damage   ] " << robustness::variantsTried() << " damaged variants decoded\n";
  }
  const pcdwriter::EncodedPicture& picture = robustness::sixteenBasePicture();
};

TEST_F(DamagedDisc, TheUndamagedFileDecodes) {
  const robustness::Outcome outcome = decodeSixteenBase(picture.file, true);
  EXPECT_EQ(outcome.fault, "");
  EXPECT_EQ(codeText(outcome.result), "RCOK");
}

TEST_F(DamagedDisc, RandomBitFlipsAndByteRunsInEachRegion) {
  std::mt19937 random(20240607);
  int variant = 0;
  for (const Region& region : regionsOf(picture)) {
    ASSERT_LT(region.begin, region.end) << region.name;
    std::uniform_int_distribution<std::uint32_t> position(region.begin, region.end - 1);
    for (int i = 0; i < 48; ++i, ++variant) {
      Bytes damaged = picture.file;
      if (i % 2 == 0) {
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int f = 0; f < flips; ++f) damaged[position(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
      } else {
        const std::uint32_t start = position(random);
        const std::uint32_t length = 1 + random() % 64;
        const int value = static_cast<int>(random() % 3);  // 0x00, 0xFF or noise
        for (std::uint32_t p = start; p < start + length && p < damaged.size(); ++p)
          damaged[p] = value == 0 ? 0x00 : value == 1 ? 0xFF : static_cast<std::uint8_t>(random());
      }
      const bool fullDecode = variant % 8 == 0;
      EXPECT_TRUE(answeredSoundly(decodeSixteenBase(damaged, fullDecode), fullDecode))
          << region.name << ", variant " << i;
    }
  }
}

TEST_F(DamagedDisc, OverlongAndMinimalTableCounts) {
  // The count byte of each table made 255 (256 entries: the decoder reads
  // the following tables and rows as entries) or 0 (one entry).
  for (std::uint32_t section : {picture.fourBaseSection, picture.sixteenBaseSection}) {
    std::uint32_t tableStart = section;
    for (int table = 0; table < 3; ++table) {
      for (std::uint8_t count : {std::uint8_t{0}, std::uint8_t{255}}) {
        Bytes damaged = picture.file;
        damaged[tableStart] = count;
        EXPECT_TRUE(answeredSoundly(decodeSixteenBase(damaged, false), false))
            << "section at " << section << ", table " << table + 1 << ", count byte " << int{count};
      }
      tableStart += 1 + 4 * (picture.file[tableStart] + 1u);
    }
  }
}

TEST_F(DamagedDisc, RowsBeyondThePlaneAndSurplusCodesChangeNothing) {
  // Codes that a row record carries beyond its row, and rows beyond the
  // plane, are decoded and dropped: the picture is the undamaged one.
  const auto source = pcdwriter::makePattern(pcdwriter::Pattern::edges, 3072, 2048);
  pcdwriter::WriteOptions damaged;
  damaged.fourBase.surplusCodes = 40;
  damaged.fourBase.extraRows = {{0, 1024 + 7}, {0, 8191}};
  damaged.sixteenBase.surplusCodes = 300;
  damaged.sixteenBase.extraRows = {{0, 2049}, {2, 4000}, {3, 8191}};
  const robustness::Outcome clean = decodeSixteenBase(picture.file, true);
  const std::vector<std::uint8_t> file = pcdwriter::encodePicture(source, damaged).file;
  ASSERT_GT(file.size(), picture.file.size()) << "the writer left out the surplus codes";
  const robustness::Outcome outcome = decodeSixteenBase(file, true);
  EXPECT_EQ(outcome.fault, "");
  ASSERT_EQ(codeText(outcome.result), "RCOK");
  ASSERT_EQ(codeText(clean.result), "RCOK");
  EXPECT_EQ(outcome.pixels.size(), std::size_t{3072} * 2048 * 3);
  EXPECT_TRUE(outcome.pixels == clean.pixels) << "the dropped codes changed the picture";
}

}  // namespace
