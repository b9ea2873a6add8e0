/*
 * Checks how a load chooses between a file on disk and a block of host memory. The memory size in
 * the context decides: zero opens the path, any other value gives a view of the block. The chosen
 * stream is then reached through its own pointer and through the common one, while the other stays
 * null. The last test counts outstanding blocks to show that the source frees its stream when it
 * goes out of scope.
 */
#include "plugin/input_source.h"

#include "platform/fault_injection.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr char missingPath[] = "no_such_folder/no_such_picture.pcd";

TEST(InputSource, ZeroMemSizeOpensTheFileAndIgnoresMemData) {
  kelp_test::TempFile file({'f', 'i', 'l', 'e'});
  const std::uint8_t memory[] = {'m', 'e', 'm'};
  kelp::LoadContext context{};
  context.memData = memory;
  context.memSize = 0;

  kelp::InputSource source(file.path(), context, "rb");

  ASSERT_NE(source.fileStream, nullptr);
  EXPECT_EQ(source.memStream, nullptr);
  EXPECT_EQ(source.stream, source.fileStream);
  EXPECT_EQ(source.context, &context);
  ASSERT_FALSE(source.stream->notOpen());
  // The file holds four bytes and the memory three, so a size of 4 can only come from the file.
  EXPECT_EQ(source.stream->size(), 4u);
  EXPECT_EQ(source.stream->readByte(), 'f');
}

TEST(InputSource, FileThatCannotBeOpenedReportsNotOpen) {
  kelp::LoadContext context{};
  kelp::InputSource source(missingPath, context, "rb");
  // A failed open still leaves a stream object behind, so a caller has to ask notOpen() as well as
  // test the pointer.
  ASSERT_NE(source.stream, nullptr);
  EXPECT_TRUE(source.stream->notOpen());
}

TEST(InputSource, NonzeroMemSizeReadsTheHostBlockAndIgnoresThePath) {
  kelp_test::TempFile file({'f', 'i', 'l', 'e'});
  std::vector<std::uint8_t> memory = {'m', 'e', 'm', 'o', 'r', 'y'};
  const std::vector<std::uint8_t> untouched = memory;
  for (const char* path : {file.path(), missingPath}) {
    SCOPED_TRACE(path);
    kelp::LoadContext context{};
    context.memData = memory.data();
    context.memSize = 5;  // the host's size counts, not the block's
    {
      kelp::InputSource source(path, context, "rb");
      ASSERT_NE(source.memStream, nullptr);
      EXPECT_EQ(source.fileStream, nullptr);
      EXPECT_EQ(source.stream, source.memStream);
      EXPECT_FALSE(source.stream->notOpen());
      EXPECT_EQ(source.stream->size(), 5u);
      EXPECT_EQ(source.stream->fileTime(), 0u);
      std::uint8_t read[5];
      // One item of five bytes is asked for, so the result is 1 and not 5.
      EXPECT_EQ(source.stream->read(read, 5, 1), 1u);
      EXPECT_EQ(std::vector<std::uint8_t>(read, read + 5), std::vector<std::uint8_t>(memory.begin(), memory.begin() + 5));
      // The view points at the host's own bytes and not at a copy, so the block must outlive the
      // source.
      EXPECT_EQ(source.memStream->data, memory.data());
      EXPECT_TRUE(source.memStream->borrowed);
    }
    EXPECT_EQ(memory, untouched);
  }
}

TEST(InputSource, ReleasesItsStreamAndHoldsNoneWhenItCannotBeAllocated) {
  kelp_test::TempFile file({1, 2, 3});
  const std::uint8_t memory[] = {1, 2, 3};
  for (std::uint32_t memSize : {0u, 3u}) {
    SCOPED_TRACE(memSize);
    kelp::LoadContext context{};
    context.memData = memory;
    context.memSize = memSize;
    const long before = platform::faults::outstandingBlocks();
    {
      kelp::InputSource source(file.path(), context, "rb");
      EXPECT_NE(source.stream, nullptr);
      EXPECT_EQ(platform::faults::outstandingBlocks(), before + 1);
    }
    EXPECT_EQ(platform::faults::outstandingBlocks(), before);

    platform::faults::failAfter(0);
    {
      kelp::InputSource source(file.path(), context, "rb");
      EXPECT_EQ(source.stream, nullptr);
      EXPECT_EQ(source.fileStream, nullptr);
      EXPECT_EQ(source.memStream, nullptr);
    }
    // Lifts the refusal before the next round, which needs its stream allocated again.
    platform::faults::reset();
    EXPECT_EQ(platform::faults::outstandingBlocks(), before);
  }
}

}  // namespace
