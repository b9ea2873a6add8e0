// Damaged-disc sweeps on a writer-made 16Base file, decoded at 16Base (both
// residual sections): the file cut at every sector boundary, and residual
// sections that never end (filler or sync patterns up to the end of the
// file). Every call must answer RCOK or BADI (OMEM where the host refused the bitmap) with
// nothing left allocated, freeBitmap called as the outcome demands and the
// host's list intact; the sanitizer preset adds out-of-bounds and leak checks.
//
// Most decodes stop at the host's allocBitmap, which answers null (see
// decodeSixteenBase); every eighth variant decodes in full.
#include "tests/unit/robustness_pictures.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

using robustness::answeredSoundly;
using robustness::codeText;
using robustness::decodeSixteenBase;
using robustness::tableBlockLength;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t sector = 2048;

class DamagedDisc : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::cout << "[ damage   ] " << robustness::variantsTried() << " damaged variants decoded\n";
  }
  const pcdwriter::EncodedPicture& picture = robustness::sixteenBasePicture();
};

TEST_F(DamagedDisc, CutAtEverySectorBoundary) {
  // The decode needs every byte up to the end of the last block that the
  // 16Base pass reads, and not one more.
  const std::uint32_t needed = picture.sixteenBaseSection + picture.sixteenBaseBlocks * sector;
  const auto sectors = static_cast<std::uint32_t>((picture.file.size() + sector - 1) / sector);
  for (std::uint32_t s = 1; s <= sectors; ++s) {
    const std::uint32_t length = std::min<std::uint32_t>(s * sector, static_cast<std::uint32_t>(picture.file.size()));
    const Bytes cut(picture.file.begin(), picture.file.begin() + length);
    const bool fullDecode = s % 8 == 0;
    const robustness::Outcome outcome = decodeSixteenBase(cut, fullDecode);
    ASSERT_TRUE(answeredSoundly(outcome, fullDecode)) << "cut at sector " << s;
    const bool complete = outcome.result == kelp::RCOK || outcome.result == kelp::OMEM;
    EXPECT_EQ(complete, length >= needed) << "cut at sector " << s << " of " << sectors;
  }
}

TEST_F(DamagedDisc, SectionsThatNeverEnd) {
  struct Ending {
    const char* name;
    std::uint32_t from;
    std::vector<std::uint8_t> pattern;  // repeated up to the end of the file
  };
  const std::uint32_t sixteenBaseRows =
      picture.sixteenBaseSection + tableBlockLength(picture.file, picture.sixteenBaseSection, 3);
  const Ending endings[] = {
      {"16Base rows replaced by filler", sixteenBaseRows, {0x00}},
      {"16Base rows replaced by sync patterns", sixteenBaseRows, {0xFF, 0xFF, 0xFE}},
      {"16Base rows replaced by sync patterns and a far row header", sixteenBaseRows, {0xFF, 0xFF, 0xFE, 0x3F, 0xFE}},
      {"the whole 16Base section filler", picture.sixteenBaseSection, {0x00}},
      {"the whole 16Base section 0xFF", picture.sixteenBaseSection, {0xFF}},
      {"4Base rows replaced by sync patterns", picture.fourBaseSection + 13, {0xFF, 0xFF, 0xFE}},
  };
  for (const Ending& ending : endings) {
    Bytes damaged = picture.file;
    for (std::uint32_t p = ending.from; p < damaged.size(); ++p)
      damaged[p] = ending.pattern[(p - ending.from) % ending.pattern.size()];
    const robustness::Outcome outcome = decodeSixteenBase(damaged, false);
    EXPECT_TRUE(answeredSoundly(outcome, false)) << ending.name;
    EXPECT_EQ(codeText(outcome.result), "BADI") << ending.name << ": the section has no end header";
  }
}

}  // namespace
