// The OS layer that the streams and the image record rely on: the real calls
// on Windows, kelp's stand-ins on Linux; both must behave the same here.
#include "platform/fault_injection.h"
#include "platform/memory.h"
#include "platform/platform.h"

#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace {

int boundedFormat(char* buffer, std::size_t limit, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = _vsnprintf(buffer, limit, format, arguments);
  va_end(arguments);
  return result;
}

TEST(Platform, BoundedFormatterFitsStopsAndRefuses) {
  struct Case {
    std::size_t limit, textLength;
    int result;
    bool terminated;  // a zero follows the text
  };
  const Case cases[] = {
      {1024, 0, 0, true},         {1024, 1, 1, true},     {1024, 1023, 1023, true},
      {1024, 1024, 1024, false},  {1024, 1025, -1, false}, {1024, 5000, -1, false},
      {4, 4, 4, false},           {4, 5, -1, false},       {5000, 5000, 5000, false},
      {5000, 4999, 4999, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.textLength << " characters, limit " << c.limit);
    std::vector<char> buffer(c.limit + 1, 'Z');
    std::string text(c.textLength, 't');
    int result = boundedFormat(buffer.data(), c.limit, "%s", text.c_str());
    if (c.result < 0) {
      EXPECT_LT(result, 0);
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(std::string(buffer.data(), c.textLength), text);
      EXPECT_EQ(buffer[c.textLength], c.terminated ? '\0' : 'Z');
    }
    EXPECT_EQ(buffer[c.limit], 'Z') << "never a byte beyond the limit";
  }
  char buffer[32];
  EXPECT_EQ(boundedFormat(buffer, sizeof buffer, "%d:%s:%c", -12, "ab", 'q'), 8);
  EXPECT_STREQ(buffer, "-12:ab:q");
}

TEST(Platform, VirtualAllocGivesAZeroFilledWritableBlock) {
  const std::size_t sizes[] = {1, 4096, 3 * 1024 * 1024 + 5};
  for (std::size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr) << size;
    for (std::size_t i = 0; i < size; i += 509) ASSERT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[size - 1], 0);
    std::memset(block, 0xA5, size);
    EXPECT_NE(VirtualFree(block, 0, MEM_RELEASE), 0);
  }
}

TEST(Platform, VirtualAllocateThroughTheCountedLayer) {
  void* block = platform::virtualAllocate(100);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[99], 0);
  platform::virtualRelease(block);
  platform::virtualRelease(nullptr);
}

#ifndef _WIN32
// The VmFlags line of the mapping that holds `address` in /proc/self/smaps,
// or "unmapped".
std::string mappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long start = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "unmapped";
}

// Pages of [start, start + length) that are mapped, asked page by page of
// mincore, which fails with ENOMEM on a page that is not. It allocates
// nothing, so it can be asked right after a release, before anything else of
// the process (a sanitizer's allocator, a stream's buffer) may map memory at
// the same addresses.
std::size_t mappedPages(const void* start, std::size_t length) {
  constexpr std::size_t page = 4096;
  const auto* first = static_cast<const unsigned char*>(start);
  std::size_t mapped = 0;
  for (std::size_t offset = 0; offset < length; offset += page) {
    unsigned char resident = 0;
    if (mincore(const_cast<unsigned char*>(first + offset), page, &resident) == 0) ++mapped;
  }
  return mapped;
}

// A block of half a huge page or more starts on a 2 MB boundary with the
// advice for huge pages; the advice goes with the mapping when the block is
// released (no page of it stays mapped), and small blocks are left as they
// were.
TEST(Platform, LargeVirtualAllocBlocksAskForHugePagesUntilReleased) {
  constexpr std::size_t hugePage = std::size_t{2} << 20;
  for (std::size_t size : {hugePage / 2, hugePage * 3 / 4, hugePage, 3 * hugePage + 1, std::size_t{6144} * 4096 + 1}) {
    auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % hugePage, 0u) << size;
    EXPECT_NE(mappingFlags(block).find(" hg"), std::string::npos) << size << ": " << mappingFlags(block);
    EXPECT_NE(mappingFlags(block + size - 1).find(" hg"), std::string::npos) << size;
    EXPECT_EQ(block[size - 1], 0);
    std::memset(block, 0x5A, size);
    const std::size_t pages = (size + 4095) / 4096;
    ASSERT_EQ(mappedPages(block, size), pages) << size;
    const BOOL released = VirtualFree(block, 0, MEM_RELEASE);
    const std::size_t left = mappedPages(block, size);
    ASSERT_NE(released, 0) << size;
    EXPECT_EQ(left, 0u) << size << ": pages still mapped after the release";
  }
  auto* small = static_cast<unsigned char*>(VirtualAlloc(nullptr, 100000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(mappingFlags(small).find(" hg"), std::string::npos) << mappingFlags(small);
  EXPECT_NE(VirtualFree(small, 0, MEM_RELEASE), 0);
}
#endif

// Counted like every other allocation, so that the allocation-failure sweep
// fails each plane in turn.
TEST(Platform, PlanesComeThroughTheCountedLayer) {
  const std::size_t size = std::size_t{3072} * 2048 + 1;
  const long held = platform::faults::outstandingBlocks();
  platform::faults::failAfter(0);
  EXPECT_EQ(platform::allocatePlane(size), nullptr);
  platform::faults::reset();
  auto* plane = static_cast<unsigned char*>(platform::allocatePlane(size));
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(platform::faults::outstandingBlocks(), held + 1);
  std::memset(plane, 0x33, size);
  EXPECT_EQ(plane[size - 1], 0x33);
  platform::releasePlane(plane);
  platform::releasePlane(nullptr);
  EXPECT_EQ(platform::faults::outstandingBlocks(), held);
}

TEST(Platform, DescriptorCallsDescribeAnOpenFile) {
  kelp_test::TempFile file(std::vector<std::uint8_t>(1234, 7));
  ASSERT_TRUE(file.setModificationTime(1234567890));
  std::FILE* stream = std::fopen(file.path(), "rb");
  ASSERT_NE(stream, nullptr);
  int descriptor = _fileno(stream);
  EXPECT_GE(descriptor, 0);
  EXPECT_EQ(_filelength(descriptor), 1234);
  struct _stat status;
  EXPECT_EQ(_fstat(descriptor, &status), 0);
  EXPECT_EQ(platform::fileModificationTime(stream), 1234567890u);
  std::fclose(stream);
}

}  // namespace
