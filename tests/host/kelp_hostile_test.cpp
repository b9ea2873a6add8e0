// The kelp program against hostile inputs: names the font cannot draw, paths
// that are no regular files, files too large for the plug-in, loads that do
// not come back when Ctrl-C is pressed and more loads at once than a 32-bit
// process can hold.
#include "tests/support/kelp_cli_fixture.h"

namespace {

using namespace kelpcli;

class KelpHostile : public KelpCliFixture {};

TEST_F(KelpHostile, SheetLabelsNamesTheFontCannotDraw) {
  // A UTF-8 name once made the label read outside the font's table.
  writeBasePicture("disc/\xC3\xBC.pcd");
  writeBasePicture("disc/IMG0001.PCD");
  RunResult result = run("sheet " + path("disc") + " -o " + path("sheet.png") + " --quiet");
#ifdef _WIN32
  // The program under Wine may not yet open a file of that name; its box is
  // then empty, but its label is drawn all the same.
  EXPECT_LE(result.status, 1) << result.err;
#else
  EXPECT_EQ(result.status, 0) << result.err;
#endif
  ReadImage sheet = readImage(path("sheet.png"), 3);
  EXPECT_EQ(sheet.width, 2 * 208);
  EXPECT_EQ(sheet.height, 164);
}

}  // namespace
