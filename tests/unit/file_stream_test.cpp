/*
 * Runs VStdioFileStream against files on disk and compares what it returns with values worked out
 * from known content. A typical test fills a TempFile, opens a stream on its path and reads, seeks
 * or writes. Position and end-of-file state carry over from call to call, so the order of calls
 * within a test matters. Tests that write look at the file only after the stream is closed, since
 * output may still sit in the stdio buffer until then.
 */
#include "stream/stdio_file_stream.h"

#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kelp_test::TempFile;

// Because 7 is odd, the values run through all 256 bytes before repeating, so a read from a
// slightly wrong offset shows. Index 8 gives 57; index 101 gives 708, stored as 196.
Bytes countingBytes(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(FileStream, MissingFileIsNotOpenAndClosesNothing) {
  VStdioFileStream stream("kelp_no_such_folder/no_such_file.pcd", "rb");
  EXPECT_TRUE(stream.notOpen());
  EXPECT_EQ(stream.file, nullptr);
  stream.close();
  EXPECT_TRUE(stream.notOpen());
}

TEST(FileStream, ReadsBytesInOrderAndCountsThePosition) {
  TempFile file(countingBytes(5));
  VStdioFileStream stream(file.path(), "rb");
  ASSERT_FALSE(stream.notOpen());
  EXPECT_FALSE(stream.bigEndian);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(stream.tell(), i);
    EXPECT_EQ(stream.readByte(), static_cast<std::uint8_t>(i * 7 + 1));
  }
  EXPECT_FALSE(stream.eof());
  // The five bytes are 1, 8, 15, 22 and 29, so 0xFF here is the end-of-file value. Reading the
  // last byte does not set eof; the attempt after it does.
  EXPECT_EQ(stream.readByte(), 0xFFu);
  EXPECT_TRUE(stream.eof());
  EXPECT_FALSE(stream.error());
}

TEST(FileStream, SeekBeyondTheEndSucceedsAndTheReadThereHitsTheEnd) {
  TempFile file(countingBytes(10));
  VStdioFileStream stream(file.path(), "rb");
  EXPECT_TRUE(stream.seek(20, VStream::fromStart));
  EXPECT_EQ(stream.tell(), 20);
  EXPECT_EQ(stream.readByte(), 0xFFu);
  EXPECT_TRUE(stream.eof());

  EXPECT_FALSE(stream.seek(-1, VStream::fromStart));
  // Two before the end of 10 bytes is index 8. The read moves on to 9, and three back from there
  // is 6.
  EXPECT_TRUE(stream.seek(-2, VStream::fromEnd));
  EXPECT_FALSE(stream.eof()) << "a successful seek clears end of file";
  EXPECT_EQ(stream.readByte(), countingBytes(10)[8]);
  EXPECT_TRUE(stream.seek(-3, VStream::fromCurrent));
  EXPECT_EQ(stream.tell(), 6);
}

TEST(FileStream, ShortBlockReadCopiesWhatIsThereAndReportsNoItem) {
  Bytes bytes = countingBytes(3000);
  TempFile file(bytes);
  VStdioFileStream stream(file.path(), "rb");
  ASSERT_TRUE(stream.seek(1000, VStream::fromStart));
  Bytes block(2048, 0);
  // Only 2000 bytes follow offset 1000, so the single item of 2048 is incomplete and the count is
  // 0, although those bytes do land in the block.
  EXPECT_EQ(stream.read(block.data(), 2048, 1), 0u);
  EXPECT_TRUE(stream.eof());
  EXPECT_TRUE(std::equal(bytes.begin() + 1000, bytes.end(), block.begin()));

  ASSERT_TRUE(stream.seek(0, VStream::fromStart));
  EXPECT_EQ(stream.read(block.data(), 2048, 1), 1u);
  EXPECT_EQ(stream.read(block.data(), 100, 10), 9u) << "952 bytes left are 9 whole items";
}

TEST(FileStream, TypedReadOfAPartialValueReturnsZero) {
  TempFile file({0xAB, 0xCD, 0xEF});
  VStdioFileStream stream(file.path(), "rb");
  ASSERT_TRUE(stream.seek(2, VStream::fromStart));
  // One byte, 0xEF, is left for a two-byte value. As it is nonzero, a partly filled result would
  // not compare equal to 0.
  EXPECT_EQ(stream.readWord(), 0u);
  EXPECT_TRUE(stream.eof());
  ASSERT_TRUE(stream.seek(0, VStream::fromStart));
  EXPECT_EQ(stream.readDword(), 0u);
  ASSERT_TRUE(stream.seek(0, VStream::fromStart));
  EXPECT_EQ(stream.readQword(), 0u);
}

TEST(FileStream, SizeAfterReadingToTheEndKeepsThePositionAndClearsEof) {
  TempFile file(countingBytes(777));
  VStdioFileStream stream(file.path(), "rb");
  Bytes block(1000);
  EXPECT_EQ(stream.read(block.data(), 1, 1000), 777u);
  ASSERT_TRUE(stream.eof());
  EXPECT_EQ(stream.size(), 777u);
  EXPECT_EQ(stream.tell(), 777);
  EXPECT_FALSE(stream.eof());

  ASSERT_TRUE(stream.seek(100, VStream::fromStart));
  stream.readByte();  // the stdio buffer now holds the rest of the file
  EXPECT_EQ(stream.size(), 777u);
  EXPECT_EQ(stream.tell(), 101);
  // This fails if size() moves the position for its measurement and does not bring it back in step
  // with the buffered data.
  EXPECT_EQ(stream.readByte(), countingBytes(777)[101]);
}

TEST(FileStream, SizeCountsOutputStillInTheBuffer) {
  TempFile file;
  VStdioFileStream stream(file.path(), "w+b");
  ASSERT_FALSE(stream.notOpen());
  Bytes bytes = countingBytes(300);
  EXPECT_EQ(stream.write(bytes.data(), 3, 100), 100u);
  EXPECT_EQ(stream.size(), 300u);
  EXPECT_EQ(stream.tell(), 300);
  stream.close();
  EXPECT_EQ(file.contents(), bytes);
}

TEST(FileStream, FileTimeIsTheModificationTime) {
  TempFile file(countingBytes(4));
  ASSERT_TRUE(file.setModificationTime(1000000000));
  VStdioFileStream stream(file.path(), "rb");
  EXPECT_EQ(stream.fileTime(), 1000000000u);
}

TEST(FileStream, WritesReachTheFile) {
  TempFile file;
  {
    VStdioFileStream stream(file.path(), "wb");
    stream.writeByte(0x141);  // the low 8 bits: 'A'
    EXPECT_GE(stream.writeString("bc"), 0);
    EXPECT_EQ(stream.write("de", 1, 2), 2u);
    // A null source adds nothing to the file: the total checked below is 1 + 2 + 2 + 4 + 3000 =
    // 3009.
    EXPECT_EQ(stream.write(nullptr, 1, 2), 0u);
    EXPECT_EQ(stream.printf("%d|%s", 42, "x"), 4);
    // The file stream's formatted output has no 1024-character limit.
    std::string longText(3000, 'L');
    EXPECT_EQ(stream.printf("%s", longText.c_str()), 3000);
    EXPECT_FALSE(stream.error());
  }
  Bytes written = file.contents();
  ASSERT_EQ(written.size(), 3009u);
  EXPECT_EQ(std::string(written.begin(), written.begin() + 9), "Abcde42|x");
  EXPECT_EQ(written.back(), 'L');
}

TEST(FileStream, ReadLineGivesOneLineUpToTheLineFeed) {
  TempFile file({'a', 'b', '\r', '\n', 'c'});
  VStdioFileStream stream(file.path(), "rb");
  char buffer[16];
  // The line feed is kept and the carriage return before it passes through. A last line without a
  // line feed is still returned; null comes once nothing is left.
  EXPECT_STREQ(stream.readLine(buffer, sizeof buffer), "ab\r\n");
  EXPECT_STREQ(stream.readLine(buffer, sizeof buffer), "c");
  EXPECT_EQ(stream.readLine(buffer, sizeof buffer), nullptr);
}

TEST(FileStream, CloseThenDestructionClosesOnce) {
  TempFile file(countingBytes(4));
  {
    VStdioFileStream stream(file.path(), "rb");
    ASSERT_FALSE(stream.notOpen());
    stream.close();
    EXPECT_TRUE(stream.notOpen());
    EXPECT_EQ(stream.file, nullptr);
  }
}

TEST(FileStream, OpenAttachesAnotherFile) {
  TempFile first({1, 2});
  TempFile second({9, 8});
  VStdioFileStream stream(first.path(), "rb");
  EXPECT_TRUE(stream.open(second.path(), "rb"));
  EXPECT_EQ(stream.readByte(), 9u);
  // A failed open does not fall back to the file attached before: the stream ends up not open.
  EXPECT_FALSE(stream.open("kelp_no_such_folder/x.pcd", "rb"));
  EXPECT_TRUE(stream.notOpen());
}

}  // namespace
