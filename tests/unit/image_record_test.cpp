/*
 * Checks the layout and lifetime of an image record that shares its pixel buffer with a host.
 * Records are built over raw bytes and read back by offset, so a moved field fails here even if
 * its name still compiles. The later tests compare the count of outstanding blocks before and
 * after a record's life, to show what it frees and what it leaves to the host.
 */
#include "image/image_record.h"

#include "platform/fault_injection.h"
#include "platform/memory.h"
#include "platform/record_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Copying with memcpy avoids alignment and aliasing trouble at arbitrary offsets. T sets how many
// bytes are read, so it must have the field's exact width.
template <typename T>
T fieldAt(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
  return value;
}

// An offset in the 32-bit layout, then in the 64-bit one.
constexpr std::size_t at(std::size_t offset32, std::size_t offset64) { return platform::layout(offset32, offset64); }

TEST(ImageRecord, HandedOverRecordHoldsTheValuesTheHostReads) {
  // The two embedded containers and their fields.
  const std::size_t text = at(1068, 1080), bytes = at(1092, 1112);
  // These are relative to a container's start: the capacity of recordBytes is at 1092 + 8 = 1100
  // in the 32-bit layout and at 1112 + 12 = 1124 in the 64-bit one.
  const std::size_t count = at(4, 8), capacity = at(8, 12), initialCapacity = at(12, 16), growStep = at(16, 20),
                    data = at(20, 24);
  // Far smaller than the sizes passed below, so the test relies on the constructor storing the
  // pointer without touching pixels.
  std::vector<std::uint8_t> bitmap(16);
  for (const auto& [depth, width, height] : {std::tuple{32, 1536, 1024}, std::tuple{24, 512, 768}}) {
    alignas(8) std::uint8_t storage[sizeof(glib::ImageRecord)];
    // The filler makes a field the constructor leaves unset read as 0xA5 bytes instead of passing
    // as zero by luck.
    std::memset(storage, 0xA5, sizeof storage);
    auto* record = new (storage) glib::ImageRecord(bitmap.data(), depth, width, height, 1);
    EXPECT_EQ(fieldAt<std::int32_t>(storage, 0), depth);
    EXPECT_EQ(fieldAt<std::int32_t>(storage, 4), width);
    EXPECT_EQ(fieldAt<std::int32_t>(storage, 8), height);
    EXPECT_EQ(fieldAt<std::uint8_t>(storage, 12), 0);  // ownsData
    EXPECT_EQ(fieldAt<void*>(storage, 16), bitmap.data());
    EXPECT_EQ(fieldAt<void*>(storage, at(20, 24)), nullptr);  // metafile
    EXPECT_EQ(fieldAt<std::uint8_t>(storage, at(1048, 1056)), 1);
    EXPECT_EQ(fieldAt<std::uint8_t>(storage, at(1049, 1057)), 0);
    EXPECT_EQ(fieldAt<std::uint8_t>(storage, at(1050, 1058)), 1);  // rowsAligned
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, at(1052, 1060)), 0u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, at(1056, 1064)), 256u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, at(1060, 1068)), 0u);
    // recordText: empty, 64 reserved; recordBytes: empty, 64 reserved, growth step 32.
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, text + count), 0u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, text + capacity), 64u);
    EXPECT_NE(fieldAt<void*>(storage, text + data), nullptr);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, bytes + count), 0u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, bytes + capacity), 64u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, bytes + initialCapacity), 64u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, bytes + growStep), 32u);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, at(1124, 1152)), 0xFFFFFFFFu);
    EXPECT_EQ(fieldAt<std::uint32_t>(storage, at(1136, 1164)), 10u);
    EXPECT_EQ(fieldAt<double>(storage, at(1144, 1176)), 72.0);
    EXPECT_EQ(fieldAt<double>(storage, at(1152, 1184)), 72.0);
    // Placement new has no matching automatic destruction, so the record must be ended by hand
    // before its storage is reused.
    record->~ImageRecord();
  }
}

TEST(ImageRecord, ReleasingAHandedOverRecordLeavesTheHostsBitmap) {
  const long before = platform::faults::outstandingBlocks();
  std::vector<std::uint8_t> bitmap(768 * 512 * 3, 0x42);
  {
    // The inner scope runs the destructor on an already released record before the bitmap and the
    // block count are checked.
    glib::ImageRecord record(bitmap.data(), 24, 768, 512, 1);
    record.releaseImage();
    EXPECT_EQ(record.bitsPerPixel, -1);
    EXPECT_EQ(record.pixels, nullptr);
    EXPECT_EQ(record.metafile, nullptr);
    record.releaseImage();  // a second release sets the same values again
    EXPECT_EQ(record.bitsPerPixel, -1);
  }
  EXPECT_EQ(bitmap.front(), 0x42);
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

TEST(ImageRecord, ARecordThatOwnsAVirtualBlockFreesIt) {
  const long before = platform::faults::outstandingBlocks();
  {
    glib::ImageRecord record(platform::virtualAllocate(4096), 32, 32, 32, 1);
    // The constructor leaves this at 0, so ownership is claimed by hand; the destructor then has
    // to return the block.
    record.ownsData = 1;
  }
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

// A failed construction must neither free nor keep the buffer it was handed:
// that buffer is the host's, and the caller gives it back through the host.
TEST(ImageRecord, FailedConstructionLeavesTheHostsBufferAlone) {
  for (long failing : {0, 1}) {  // recordText's block, then recordBytes' block
    const long before = platform::faults::outstandingBlocks();
    std::vector<std::uint8_t> bitmap(4096, 0x37);
    alignas(8) std::uint8_t storage[sizeof(glib::ImageRecord)];
    platform::faults::failAfter(failing);
    // With 1, recordText's block already exists when the second allocation fails, so unwinding has
    // to return it; no destructor of the record itself runs.
    EXPECT_THROW(new (storage) glib::ImageRecord(bitmap.data(), 24, 32, 32, 1), gen::genlib_out_of_memory);
    platform::faults::reset();
    EXPECT_EQ(platform::faults::outstandingBlocks(), before) << "allocation " << failing;
    EXPECT_EQ(bitmap[4095], 0x37);
  }
}

TEST(ImageRecord, AnUnsupportedDepthHoldsNoImage) {
  std::vector<std::uint8_t> bitmap(16);
  // The 16 bytes do cover 4 x 2 pixels of 2 bytes, so the depth alone is refused, without an
  // exception and with the same values as after a release.
  glib::ImageRecord record(bitmap.data(), 16, 4, 2, 1);
  EXPECT_EQ(record.bitsPerPixel, -1);
  EXPECT_EQ(record.pixels, nullptr);
}

}  // namespace
