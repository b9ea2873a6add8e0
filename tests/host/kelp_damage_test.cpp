// Damaged pictures give up as little as possible, and unreadable files cost
// no more than their names.
#include "tests/support/kelp_cli_fixture.h"

namespace {

using namespace kelpcli;

class KelpDamage : public KelpCliFixture {};

TEST_F(KelpDamage, TheContactSheetHasCellsOnlyForThePicturesItDraws) {
  writeBasePicture("disc/IMG0001.PCD");
  for (int i = 2; i <= 40; ++i) {
    std::ofstream junk(path("disc/IMG" + std::to_string(1000 + i) + ".PCD"), std::ios::binary);
    junk << "not a picture";
  }
  RunResult result = run("sheet " + path("disc") + " -q -o " + path("sheet.png"));
  EXPECT_EQ(result.status, 1) << "the unreadable files are failures";
  EXPECT_TRUE(contains(result.err, "IMG1002.PCD")) << result.err;
  ReadImage sheet = readImage(path("sheet.png"), 3);
  EXPECT_EQ(sheet.width, 208) << "one cell: tile 192 + margins";
  EXPECT_EQ(sheet.height, 164);

  fs::remove(path("disc/IMG0001.PCD"));
  result = run("sheet " + path("disc") + " -q -o " + path("none.png"));
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.err, "no pictures for the contact sheet")) << result.err;
  EXPECT_FALSE(fs::exists(path("none.png")));
}

}  // namespace
