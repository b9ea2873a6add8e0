// Cue sheets: files, tracks, indexes and session gaps as real dumps write
// them, and the lines that make a sheet unreadable.
#include "disc/cue_sheet.h"

#include <gtest/gtest.h>

namespace {

// Times become frames, 75 to a second: mm:ss:ff is (mm * 60 + ss) * 75 + ff. The lead-out at
// 01:30:00 is therefore 90 * 75 = 6750, the lead-in 4500 and the pregap 150.
TEST(DiscCueSheet, ReadsFilesTracksIndexesAndSessions) {
  const std::string redump =
      "REM SESSION 01\r\n"
      "FILE \"My Disc (Track 1).bin\" BINARY\r\n"
      "  TRACK 01 MODE2/2352\r\n"
      "    INDEX 01 00:00:00\r\n"
      "REM LEAD-OUT 01:30:00\r\n"
      "REM SESSION 02\r\n"
      "REM LEAD-IN 01:00:00\r\n"
      "REM PREGAP 00:02:00\r\n"
      "FILE \"My Disc (Track 2).bin\" BINARY\r\n"
      "  TRACK 02 MODE2/2352\r\n"
      "    INDEX 01 00:00:00\r\n";
  std::string error;
  std::optional<disc::CueSheet> sheet = disc::parseCueSheet(redump, error);
  ASSERT_TRUE(sheet) << error;
  ASSERT_EQ(sheet->files.size(), 2u);
  EXPECT_EQ(sheet->files[0], "My Disc (Track 1).bin");
  ASSERT_EQ(sheet->tracks.size(), 2u);
  EXPECT_EQ(sheet->tracks[1].file, 1u);
  // Files and tracks are looked up from 0, but sessions by the number the sheet gives them:
  // tracks[1] is TRACK 02, while sessions[2] is REM SESSION 02.
  EXPECT_EQ(sheet->tracks[1].session, 2);
  EXPECT_EQ(sheet->tracks[1].sectorSize, 2352u);
  EXPECT_EQ(sheet->sessions[1].leadOut, 6750);
  EXPECT_EQ(sheet->sessions[2].leadIn, 4500);
  EXPECT_EQ(sheet->sessions[2].pregap, 150);

  const std::string plain =
      "file disc.img binary\n"
      "catalog 0000000000000\n"
      "  track 1 mode1/2048\n"
      "    title \"x\"\n"
      "    index 01 00:00:00\n"
      "  TRACK 02 AUDIO\n"
      "    PREGAP 00:02:00\n"
      "    INDEX 00 10:00:00\n"
      "    INDEX 01 10:02:00\n";
  sheet = disc::parseCueSheet(plain, error);
  ASSERT_TRUE(sheet) << error;
  EXPECT_EQ(sheet->files[0], "disc.img");
  EXPECT_EQ(sheet->tracks[0].sectorSize, 2048u);
  EXPECT_TRUE(sheet->tracks[0].data);
  EXPECT_FALSE(sheet->tracks[1].data);
  EXPECT_EQ(sheet->tracks[1].pregap, 150);
  // PREGAP is kept apart and not added to the index times: INDEX 00 stays at 45000 and INDEX 01 at
  // 45150.
  EXPECT_EQ(sheet->tracks[1].index0, 10 * 60 * 75);
  EXPECT_EQ(sheet->tracks[1].index1, 10 * 60 * 75 + 150);

  // Without quotes the last word is the file type and the words before it are the name. The final
  // line has no line end and must still count, or the track would lack its INDEX 01.
  sheet = disc::parseCueSheet("FILE name with spaces.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00", error);
  ASSERT_TRUE(sheet) << error;
  EXPECT_EQ(sheet->files[0], "name with spaces.bin");
  EXPECT_EQ(sheet->tracks[0].sectorSize, 2336u);
}

TEST(DiscCueSheet, NamesTheLineThatCannotBeRead) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"TRACK 01 MODE2/2352\n", "line 1: TRACK before any FILE"},
      {"FILE a.bin BINARY\nINDEX 01 00:00:00\n", "line 2: INDEX before any TRACK"},
      {"FILE a.bin BINARY\nTRACK 01 MODE9/1234\n", "line 2: TRACK 1 has an unknown mode 'MODE9/1234'"},
      {"FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:60:00\n", "line 3: INDEX needs a number and a time"},
      {"FILE a.bin BINARY\nTRACK 01 MODE2/2352\n", "track 1 has no INDEX 01"},
      {"REM just a remark\n", "names no track"},
      {"FILE a.bin BINARY\nTRACK 00 MODE2/2352\n", "line 2: TRACK needs a number from 1 to 99"},
      {"REM SESSION 02\nREM SESSION 01\n", "line 2: REM SESSION 1 after session 2"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(disc::parseCueSheet(c.text, error)) << c.text;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test
    // and the error may go on with details.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << " gave: " << error;
  }
  std::string error;
  // Blank text would fail for want of a track too, so the message has to show that the size was
  // the reason.
  EXPECT_FALSE(disc::parseCueSheet(std::string(disc::largestCueSheet + 1, ' '), error));
  EXPECT_NE(error.find("larger than any cue sheet"), std::string::npos);
}

}  // namespace
