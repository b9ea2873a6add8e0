// The output writers below the command line: a write stopped half-way or
// overtaken by another file leaves every file as it was, and the tag texts
// are what each format expects.
#include "host/output/byte_sink.h"
#include "host/output/exif_block.h"
#include "host/output/image_output.h"
#include "host/output/tag_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

// Rows of `stride` bytes, the width's pixels and the padding to the stride.
host::Picture makePicture(std::int32_t width, std::int32_t height, std::size_t stride = 0) {
  host::Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bitsPerPixel = 24;
  picture.stride = stride != 0 ? stride : static_cast<std::size_t>(width) * 3;
  picture.pixels.reset(static_cast<std::uint8_t*>(std::malloc(picture.stride * height)));
  for (std::size_t i = 0; i < picture.stride * height; ++i) picture.pixels.get()[i] = static_cast<std::uint8_t>(i * 7);
  return picture;
}

std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class OutputWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = "output_writers_test.work";
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder);
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string folder;
};

TEST_F(OutputWriters, AWriteStoppedHalfWayLeavesNothing) {
  host::Picture picture = makePicture(256, 512);
  for (host::ImageFormat format :
       {host::ImageFormat::Png, host::ImageFormat::Jpeg, host::ImageFormat::Tiff, host::ImageFormat::Bmp}) {
    std::string output = folder + "/stopped." + host::imageFormatExtension(format);
    host::WritePolicy policy;
    int calls = 0;
    // The second report: after 64 of 512 rows, or for JPEG, which is encoded
    // whole, after every byte has gone to the temporary file.
    policy.progress = [&](std::int32_t, std::int32_t) { return ++calls < 2; };
    host::WriteOutcome outcome = host::writeImage(output, format, picture, {}, {}, policy);
    EXPECT_EQ(outcome.status, host::WriteStatus::Cancelled) << output;
    EXPECT_TRUE(files().empty()) << output << ": not even a temporary file";
  }
}

// Another program makes the file while the picture is being written: without
// overwrite, its file is kept and the picture reported as skipped.
TEST_F(OutputWriters, AFileMadeMeanwhileIsKept) {
  host::Picture picture = makePicture(64, 64);
  std::string output = folder + "/raced.png";
  host::WritePolicy policy;
  policy.progress = [&](std::int32_t done, std::int32_t) {
    if (done == 0) std::ofstream(output) << "theirs";
    return true;
  };
  host::WriteOutcome outcome = host::writeImage(output, host::ImageFormat::Png, picture, {}, {}, policy);
  EXPECT_EQ(outcome.status, host::WriteStatus::Skipped);
  EXPECT_EQ(contentOf(output), "theirs");
  EXPECT_EQ(files(), std::vector<std::string>{"raced.png"});
}

TEST_F(OutputWriters, AFolderIsNoOutputFile) {
  host::Picture picture = makePicture(8, 8);
  fs::create_directories(folder + "/taken.bmp");
  host::WriteOutcome outcome = host::writeImage(folder + "/taken.bmp", host::ImageFormat::Bmp, picture, {}, {}, {});
  EXPECT_EQ(outcome.status, host::WriteStatus::Failed);
  EXPECT_EQ(outcome.reason, "is a folder");
}

// The rows leave the bitmap in gathered writes of up to 64 rows, last row
// first: every row of every group, the last group short or full.
TEST_F(OutputWriters, BmpHoldsEveryRowLastRowFirst) {
  struct Case {
    std::int32_t width, height;
    std::size_t stride;
  } cases[] = {{4, 1, 12}, {5, 63, 16}, {4, 64, 12}, {7, 65, 24}, {3, 129, 12}, {1, 200, 4}};
  for (const Case& c : cases) {
    host::Picture picture = makePicture(c.width, c.height, c.stride);
    std::string output = folder + "/rows" + std::to_string(c.height) + ".bmp";
    ASSERT_EQ(host::writeImage(output, host::ImageFormat::Bmp, picture, {}, {}, {}).status, host::WriteStatus::Written);
    const std::string file = contentOf(output);
    ASSERT_EQ(file.size(), 54 + c.stride * static_cast<std::size_t>(c.height)) << output;
    EXPECT_EQ(file.compare(0, 2, "BM"), 0);
    for (std::int32_t y = 0; y < c.height; ++y) {
      const char* row = reinterpret_cast<const char*>(picture.row(c.height - 1 - y));
      ASSERT_EQ(file.compare(54 + y * c.stride, c.stride, row, c.stride), 0) << output << ", row " << y << " of the file";
    }
  }
}

// A short write goes on from the byte where it stopped, within a piece or at
// a piece's end, passing over pieces of no bytes.
TEST(PieceCursor, MovesByTheBytesWritten) {
  const host::output::BytePiece pieces[] = {{nullptr, 10}, {nullptr, 0}, {nullptr, 5}, {nullptr, 7}};
  struct Case {
    std::vector<std::size_t> writes;
    std::size_t next, offset;
    bool done;
  } cases[] = {
      {{0}, 0, 0, false},          {{3}, 0, 3, false},         {{3, 7}, 2, 0, false},
      {{10}, 2, 0, false},         {{11}, 2, 1, false},        {{9, 1, 4}, 2, 4, false},
      {{15}, 3, 0, false},         {{14, 1, 6}, 3, 6, false},  {{22}, 4, 0, true},
      {{10, 5, 7}, 4, 0, true},    {{4, 4, 4, 4, 4, 2}, 4, 0, true},
  };
  for (const Case& c : cases) {
    host::output::PieceCursor cursor;
    bool done = false;
    for (std::size_t written : c.writes) done = cursor.advance(pieces, 4, written);
    EXPECT_EQ(cursor.next, c.next) << testing::PrintToString(c.writes);
    EXPECT_EQ(cursor.offset, c.offset) << testing::PrintToString(c.writes);
    EXPECT_EQ(done, c.done) << testing::PrintToString(c.writes);
  }
}

TEST(TagText, DatesAreUtcInTheFormOfExifAndTiff) {
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970:01:01 00:00:00"},
      {1000000000, "2001:09:09 01:46:40"},
      {951782400, "2000:02:29 00:00:00"},   // a leap day of a year divisible by 400
      {4107542399, "2100:02:28 23:59:59"},  // 2100 has none
      {-1, "1969:12:31 23:59:59"},
      {-62167219200 - 1, "0000:01:01 00:00:00"},  // before year 0: held at the start
      {253402300800, "9999:12:31 23:59:59"},      // after 9999: held at the end
  };
  for (const Case& c : cases) EXPECT_EQ(host::output::tagDateTime(c.seconds), c.text) << c.seconds;
}

TEST(TagText, ShortenedTextNeverCutsACharacterInTwo) {
  EXPECT_EQ(host::output::shortenedText("abc", 5), "abc");
  EXPECT_EQ(host::output::shortenedText("abcdef", 3), "abc");
  EXPECT_EQ(host::output::shortenedText("ab\xC3\xA9z", 3), "ab");  // é is two bytes
}

TEST(ExifBlock, TheSegmentIsOneApp1WithItsLength) {
  host::PictureTags tags;
  tags.software = "kelp 1.2.3";
  tags.source = std::string(70000, 'x');  // too long for a segment: cut
  tags.date = 1000000000;
  std::vector<std::uint8_t> segment = host::output::exifSegment(tags);
  ASSERT_GT(segment.size(), 20u);
  EXPECT_EQ(segment[0], 0xFF);
  EXPECT_EQ(segment[1], 0xE1);
  EXPECT_EQ(static_cast<std::size_t>(segment[2] << 8 | segment[3]), segment.size() - 2);
  EXPECT_EQ(std::memcmp(segment.data() + 4, "Exif\0\0II*\0", 10), 0);
  std::string text(segment.begin(), segment.end());
  EXPECT_NE(text.find("kelp 1.2.3"), std::string::npos);
  EXPECT_NE(text.find("2001:09:09 01:46:40"), std::string::npos);
}

TEST(ExifBlock, TheSegmentGoesAfterTheJfifHeader) {
  const std::uint8_t withJfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F', 0xFF, 0xDB};
  const std::uint8_t bare[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02};
  const std::uint8_t notJpeg[] = {'P', 'N', 'G', 0};
  EXPECT_EQ(host::output::segmentPosition(withJfif, sizeof(withJfif)), 8u);
  EXPECT_EQ(host::output::segmentPosition(bare, sizeof(bare)), 2u);
  EXPECT_EQ(host::output::segmentPosition(notJpeg, sizeof(notJpeg)), 0u);
}

}  // namespace
