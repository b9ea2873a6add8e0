// The contract that both streams share: byte order of the typed reads and
// writes, and the sticky end-of-data indicator.
#include "stream/mem_stream.h"
#include "stream/stdio_file_stream.h"

#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each kind gives a stream that reads the given bytes, and a stream to write
// into together with a way to see what was written.
struct FileKind {
  // Held here so that the path outlives the call that made the stream and `written` can read the
  // same file back.
  std::unique_ptr<kelp_test::TempFile> file;
  std::unique_ptr<VStdioFileStream> reader(const Bytes& bytes) {
    file = std::make_unique<kelp_test::TempFile>(bytes);
    return std::make_unique<VStdioFileStream>(file->path(), "rb");
  }
  std::unique_ptr<VStdioFileStream> writer() {
    file = std::make_unique<kelp_test::TempFile>();
    return std::make_unique<VStdioFileStream>(file->path(), "wb");
  }
  // Closing first flushes what stdio still buffers; read earlier, the file could lack the last
  // bytes. The stream takes no more writes afterwards.
  Bytes written(std::unique_ptr<VStdioFileStream>& stream) {
    stream->close();
    return file->contents();
  }
};

struct MemKind {
  Bytes held;
  // The stream gets a pointer into `held`, not into the argument, so the bytes last as long as the
  // kind does. Another call replaces them, so a stream from an earlier call must be finished with
  // by then.
  std::unique_ptr<VMemStream> reader(const Bytes& bytes) {
    held = bytes;
    return std::make_unique<VMemStream>(held.data(), static_cast<std::uint32_t>(held.size()));
  }
  // Starts with no buffer at all, so the write test also shows that the stream finds its own room
  // for the bytes.
  std::unique_ptr<VMemStream> writer() { return std::make_unique<VMemStream>(nullptr, nullptr, nullptr, 0, 0); }
  Bytes written(std::unique_ptr<VMemStream>& stream) { return Bytes(stream->data, stream->data + stream->length); }
};

// Runs each test below once per kind, with a fresh kind each time. The base class depends on the
// template parameter, which is why the tests must write `this->kind`.
template <typename Kind>
class StreamContract : public ::testing::Test {
 protected:
  Kind kind;
};

using Kinds = ::testing::Types<FileKind, MemKind>;
TYPED_TEST_SUITE(StreamContract, Kinds);

const Bytes oneToEight = {1, 2, 3, 4, 5, 6, 7, 8};

TYPED_TEST(StreamContract, TypedReadsInBothByteOrders) {
  struct Case {
    bool bigEndian;
    std::uint16_t word;
    std::uint32_t dword;
    std::uint64_t qword;
  };
  const Case cases[] = {
      {false, 0x0201, 0x04030201u, 0x0807060504030201ull},
      {true, 0x0102, 0x01020304u, 0x0102030405060708ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bigEndian ? "big-endian" : "little-endian");
    auto stream = this->kind.reader(oneToEight);
    stream->bigEndian = c.bigEndian;
    // The first two bytes are 01 02: 0x0201 with the low byte first, 0x0102 with the high byte
    // first. The seeks back to 0 let the wider reads start at the same byte.
    EXPECT_EQ(stream->readWord(), c.word);
    ASSERT_TRUE(stream->seek(0, VStream::fromStart));
    EXPECT_EQ(stream->readDword(), c.dword);
    ASSERT_TRUE(stream->seek(0, VStream::fromStart));
    EXPECT_EQ(stream->readQword(), c.qword);
    EXPECT_EQ(stream->tell(), 8);
    // The last read ended exactly at byte 8. Standing at the end does not set the indicator; only
    // a read that asks for more does.
    EXPECT_FALSE(stream->eof());
  }
}

TYPED_TEST(StreamContract, TypedWritesInBothByteOrders) {
  struct Case {
    bool bigEndian;
    Bytes expected;
  };
  const Case cases[] = {
      {false, {0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {true, {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bigEndian ? "big-endian" : "little-endian");
    auto stream = this->kind.writer();
    stream->bigEndian = c.bigEndian;
    // The result counts items, not bytes: 1 for a word as for a qword. The three writes together
    // give 2 + 4 + 8 = 14 bytes.
    EXPECT_EQ(stream->writeWord(0x0102), 1u);
    EXPECT_EQ(stream->writeDword(0x01020304u), 1u);
    EXPECT_EQ(stream->writeQword(0x0102030405060708ull), 1u);
    EXPECT_EQ(this->kind.written(stream), c.expected);
  }
}

TYPED_TEST(StreamContract, SuccessfulSeekClearsEof) {
  auto stream = this->kind.reader(oneToEight);
  ASSERT_TRUE(stream->seek(7, VStream::fromStart));
  // One byte is left at position 7 and a word needs two. The short read gives 0, not a value made
  // from the 8 that was there.
  EXPECT_EQ(stream->readWord(), 0u);
  EXPECT_TRUE(stream->eof());
  EXPECT_TRUE(stream->seek(0, VStream::fromStart));
  EXPECT_FALSE(stream->eof());
  EXPECT_EQ(stream->readByte(), 1u);
}

TYPED_TEST(StreamContract, SizeIsTheWholeLengthWhereverThePositionIs) {
  auto stream = this->kind.reader(oneToEight);
  ASSERT_TRUE(stream->seek(5, VStream::fromStart));
  EXPECT_EQ(stream->size(), 8u);
  // Asking for the size must leave the position where it was, even if the stream has to move to
  // find its end.
  EXPECT_EQ(stream->tell(), 5);
  EXPECT_FALSE(stream->notOpen());
}

}  // namespace
