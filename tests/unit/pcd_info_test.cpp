/*
 * Checks what a new info record contains and who frees its memory. Heap records are built in a
 * block from the platform allocator and ended by destroy(), whose flags say whether the block goes
 * too; a local record relies on its destructor alone. The number of outstanding blocks, compared
 * before and after, reveals a leaked text or record.
 */
#include "plugin/pcd_info.h"

#include "platform/fault_injection.h"
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

// Allocation and construction are separate steps because the block must come from the allocator
// that later takes it back; a plain new would not match platform::release().
glib::PCDInfo* newInfo() { return new (platform::allocate(sizeof(glib::PCDInfo))) glib::PCDInfo(); }

// Once assigned to a record the text belongs to it, so it needs a block of its own and cannot be a
// literal.
char* ownedText(const char* text) {
  char* block = static_cast<char*>(platform::allocate(std::strlen(text) + 1));
  std::strcpy(block, text);
  return block;
}

TEST(PCDInfo, ConstructionGivesTheDefaults) {
  glib::PCDInfo info;
  EXPECT_EQ(info.formatId, 0x504344u);
  EXPECT_EQ(info.hostDefined12, 0u);
  EXPECT_EQ(info.hostDefined16, 0u);
  EXPECT_EQ(info.hostDefined20, 0u);
  EXPECT_EQ(info.hostDefined24, 1u);
  for (std::uint32_t value : info.hostDefined32) EXPECT_EQ(value, 0u);
  EXPECT_EQ(info.hostDefined52, -1);
  EXPECT_EQ(info.hostDefined56, 1);
  EXPECT_EQ(info.hostDefined57, 0);
  EXPECT_EQ(info.hostDefined58, 0);
  EXPECT_EQ(info.hostDefined60, 8u);
  EXPECT_EQ(info.hostDefined64, 0u);
  EXPECT_EQ(info.description, nullptr);
  EXPECT_EQ(info.extraText, nullptr);
  EXPECT_EQ(info.hostDefined80, 0u);
  EXPECT_EQ(info.width, 0);
  EXPECT_EQ(info.height, 0);

  struct Row {
    std::int32_t width, height;
    bool available;
  };
  // Both sides double from one level to the next: 96 * 64 = 6144 at level 6. Level 0 alone starts
  // as unavailable.
  const Row rows[glib::PCDInfo::resolutionCount] = {{96, 64, false},     {192, 128, true},   {384, 256, true},
                                                    {768, 512, true},    {1536, 1024, true}, {3072, 2048, true},
                                                    {6144, 4096, true}};
  for (int level = 0; level < glib::PCDInfo::resolutionCount; ++level) {
    SCOPED_TRACE(level);
    EXPECT_EQ(info.resolutions[level].level, level);
    EXPECT_EQ(info.resolutions[level].available != 0, rows[level].available);
    EXPECT_EQ(info.resolutions[level].width, rows[level].width);
    EXPECT_EQ(info.resolutions[level].height, rows[level].height);
  }
}

TEST(PCDInfo, DeletingDestructorFreesTheTextsAndTheRecordWhenAsked) {
  struct Case {
    const char* name;
    bool description;
    bool extraText;
    std::uint32_t flags;
    long blocksLeft;  // the record's own block, when flags do not free it
  };
  // Only bit 0 of the flags frees the record: with 2 the text is gone but one block is left.
  const Case cases[] = {
      {"fresh, freed", false, false, 1, 0},
      {"with texts, freed", true, true, 1, 0},
      {"description only, freed", true, false, 1, 0},
      {"with texts, destroyed only", true, true, 0, 1},
      {"other flag bits do not free", true, false, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = platform::faults::outstandingBlocks();
    glib::PCDInfo* info = newInfo();
    if (c.description) info->description = ownedText("Kodak Photo CD");
    if (c.extraText) info->extraText = ownedText("more");

    glib::destroy(info, c.flags);

    EXPECT_EQ(platform::faults::outstandingBlocks() - before, c.blocksLeft);
    // The destructor has already run, so only the raw block is given back; a second destroy()
    // would run it again.
    if (c.blocksLeft == 1) platform::release(info);
  }
}

TEST(PCDInfo, LocalRecordFreesItsDescription) {
  const long before = platform::faults::outstandingBlocks();
  {
    glib::PCDInfo info;
    info.description = ownedText("Kodak Photo CD");
    EXPECT_EQ(platform::faults::outstandingBlocks(), before + 1);
  }
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

}  // namespace
