/*
 * Checks how pcd::probeInfo derives picture size, available levels and orientation from nothing
 * but the stream's length and one byte. Most inputs are zero-filled buffers of a chosen size with
 * that byte set, wrapped in a memory stream; some go through a real file, because the two streams
 * behave differently past their end. The probe must also put the stream back where it was and
 * leave the record alone when it fails.
 */
#include "pcd/info_probe.h"

#include "stream/mem_stream.h"
#include "stream/stdio_file_stream.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Counted from 0, so 3587 bytes is the shortest input that really contains the orientation byte.
constexpr std::uint32_t orientationOffset = 3586;

std::vector<std::uint8_t> bytesWithOrientation(std::uint32_t size, std::uint8_t orientation) {
  std::vector<std::uint8_t> bytes(size, 0);
  // Shorter buffers have no such byte, and the value is dropped instead of being written out of
  // bounds.
  if (size > orientationOffset) bytes[orientationOffset] = orientation;
  return bytes;
}

struct Sizes {
  std::int32_t width, height;
  std::int32_t levelWidth[7], levelHeight[7];
  bool available[7];
};

// Takes a plain copy, so that the record before a call can be compared with the record after it.
Sizes sizesOf(const glib::PCDInfo& info) {
  Sizes s{info.width, info.height, {}, {}, {}};
  for (int level = 0; level < 7; ++level) {
    s.levelWidth[level] = info.resolutions[level].width;
    s.levelHeight[level] = info.resolutions[level].height;
    s.available[level] = info.resolutions[level].available != 0;
  }
  return s;
}

TEST(ProbeInfo, SizeDecidesTheLevelsAndOrientationTurnsEverySize) {
  struct Case {
    std::uint32_t size;
    std::uint8_t orientation;
    std::int32_t width, height;
    int highestAvailable;
  };
  // The sizes sit on both sides of the two limits: 794623 bytes reach level 3 and 794624 level 4;
  // 1611775 still give level 4, and 1611776 go straight to level 6. Odd orientation bytes swap
  // width and height, even ones do not, and high bits make no difference: 0xFD turns the picture,
  // 0xFE does not.
  const Case cases[] = {
      {3587, 0, 768, 512, 3},       {794623, 0, 768, 512, 3},     {794623, 1, 512, 768, 3},
      {794624, 0, 1536, 1024, 4},   {794624, 3, 1024, 1536, 4},   {1611775, 2, 1536, 1024, 4},
      {1611776, 0, 6144, 4096, 6},  {1611776, 0xFD, 4096, 6144, 6}, {2000000, 0xFE, 6144, 4096, 6},
  };
  const std::int32_t landscape[7][2] = {{96, 64}, {192, 128}, {384, 256}, {768, 512},
                                        {1536, 1024}, {3072, 2048}, {6144, 4096}};
  for (const Case& c : cases) {
    // The cast prints the byte as a number; streamed as it is, it would appear as a character.
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, orientation byte " << int(c.orientation));
    std::vector<std::uint8_t> bytes = bytesWithOrientation(c.size, c.orientation);
    VMemStream stream(bytes.data(), c.size);
    glib::PCDInfo info;

    EXPECT_EQ(pcd::probeInfo(stream, info), kelp::RCOK);

    const bool turned = c.width < c.height;
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    for (int level = 0; level < 7; ++level) {
      SCOPED_TRACE(level);
      // Level 0 is never marked available. Sizes are still filled in for all seven levels, so a
      // size alone does not show that a level can be used.
      EXPECT_EQ(info.resolutions[level].available != 0, level >= 1 && level <= c.highestAvailable);
      EXPECT_EQ(info.resolutions[level].width, landscape[level][turned ? 1 : 0]);
      EXPECT_EQ(info.resolutions[level].height, landscape[level][turned ? 0 : 1]);
    }
  }
}

TEST(ProbeInfo, LeavesTheStreamWhereItWas) {
  std::vector<std::uint8_t> bytes = bytesWithOrientation(10000, 1);
  bytes[100] = 0x42;
  VMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(stream.seek(100, VStream::fromStart));
  glib::PCDInfo info;
  EXPECT_EQ(pcd::probeInfo(stream, info), kelp::RCOK);
  EXPECT_EQ(stream.tell(), 100);
  EXPECT_EQ(stream.readByte(), 0x42);
}

TEST(ProbeInfo, RefusedSeekGivesBadiAndLeavesTheRecordUntouched) {
  // At 3585 bytes the orientation offset lies one past the end position, the furthest a memory
  // stream can seek to. The fill of 3 is odd, so using it as orientation would turn the picture.
  std::vector<std::uint8_t> bytes(orientationOffset - 1, 3);
  VMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  glib::PCDInfo info;
  const Sizes before = sizesOf(info);

  EXPECT_EQ(pcd::probeInfo(stream, info), kelp::BADI);

  const Sizes after = sizesOf(info);
  EXPECT_EQ(after.width, before.width);
  EXPECT_EQ(after.height, before.height);
  for (int level = 0; level < 7; ++level) {
    EXPECT_EQ(after.levelWidth[level], before.levelWidth[level]);
    EXPECT_EQ(after.levelHeight[level], before.levelHeight[level]);
    EXPECT_EQ(after.available[level], before.available[level]);
  }
}

// The orientation byte of a short input is what each stream delivers past
// its end: 0 from memory (a seek to the very end is allowed), the
// end-of-file value 0xFF from a file (any seek forward is allowed).
TEST(ProbeInfo, ShortInputsTakeTheirStreamsEndOfDataValue) {
  struct Case {
    bool file;
    std::uint32_t size;
    kelp::ResultCode code;
    std::int32_t width, height;
  };
  // From memory, 3586 bytes yield orientation 0 and an upright 768 x 512. A file of the same
  // length yields 0xFF, which is odd, so the result is 512 x 768, and even an empty file gives
  // that. The BADI case keeps the zeros the record started with.
  const Case cases[] = {
      {false, 3586, kelp::RCOK, 768, 512}, {false, 3585, kelp::BADI, 0, 0}, {true, 3586, kelp::RCOK, 512, 768},
      {true, 1, kelp::RCOK, 512, 768},     {true, 0, kelp::RCOK, 512, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.file ? "file" : "memory") << " of " << c.size << " bytes");
    std::vector<std::uint8_t> bytes(c.size, 0);
    glib::PCDInfo info;
    kelp::ResultCode code;
    if (c.file) {
      kelp_test::TempFile file(bytes);
      VStdioFileStream stream(file.path(), "rb");
      ASSERT_FALSE(stream.notOpen());
      code = pcd::probeInfo(stream, info);
      // The probe has run past the end of the file, yet the position must be back at the start.
      EXPECT_EQ(stream.tell(), 0);
    } else {
      VMemStream stream(bytes.data(), c.size);
      code = pcd::probeInfo(stream, info);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
  }
}

}  // namespace
