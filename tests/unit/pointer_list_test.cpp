/*
 * Checks how kelp::append adds a pointer to a host list, with and without room for it. HostList
 * sets up a list in a chosen state; the tests append item 99 and compare the list with its state
 * before. Success must put the item after the old ones, and refusal must change nothing.
 */
#include "plugin/host_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A list as the host keeps it, items block from malloc.
struct HostList {
  HostList(std::uint32_t count, std::uint32_t capacity, std::uint32_t growStep) : list{} {
    list.count = count;
    list.capacity = capacity;
    list.growStep = growStep;
    // With capacity 0, items stays null from list{}, so append starts without a block.
    if (capacity > 0) list.items = static_cast<void**>(std::malloc(capacity * sizeof(void*)));
    for (std::uint32_t i = 0; i < count; ++i) list.items[i] = item(i);
  }
  // Frees the block held at the end, perhaps one that append put there, so that must suit free()
  // too.
  ~HostList() { std::free(list.items); }

  // Made-up addresses, distinct per index and never dereferenced.
  static void* item(std::uint32_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x100 + i)); }

  kelp::PointerList list;
};

TEST(Append, GrowsOnlyAFullListAndKeepsTheItems) {
  struct Case {
    std::uint32_t count, capacity, growStep;
    std::uint32_t expectedCapacity;
  };
  // {2, 3, 4, 3} has a free slot and keeps its capacity; {3, 3, 4, 7} is full and grows by one
  // step.
  const Case cases[] = {{0, 0, 1, 1}, {0, 0, 4, 4}, {0, 3, 4, 3}, {2, 3, 4, 3}, {3, 3, 4, 7}, {5, 5, 1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << "/" << c.capacity << " step " << c.growStep);
    HostList host(c.count, c.capacity, c.growStep);
    void** blockBefore = host.list.items;

    EXPECT_TRUE(kelp::append(host.list, HostList::item(99)));

    EXPECT_EQ(host.list.count, c.count + 1);
    EXPECT_EQ(host.list.capacity, c.expectedCapacity);
    EXPECT_EQ(host.list.growStep, c.growStep);
    if (c.expectedCapacity == c.capacity) {
      EXPECT_EQ(host.list.items, blockBefore);
    }
    for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(host.list.items[i], HostList::item(i));
    EXPECT_EQ(host.list.items[c.count], HostList::item(99));
  }
}

TEST(Append, ListWhoseNewSizeDoesNotFitIsLeftAsItWas) {
  // capacity + growStep wraps 32 bits, or its byte count wraps the address
  // space: either would give a block too small for the item at `count`.
  const std::uint32_t steps[] = {0xFFFFFFFDu, 0x40000000u, 0xFFFFFFFFu};
  // From capacity 4, 0xFFFFFFFD wraps to 1; 0x40000004 pointers of 4 bytes wrap to 16 bytes.
  for (std::uint32_t step : steps) {
    SCOPED_TRACE(step);
    HostList host(4, 4, step);
    void** blockBefore = host.list.items;

    EXPECT_FALSE(kelp::append(host.list, HostList::item(99)));

    EXPECT_EQ(host.list.count, 4u);
    EXPECT_EQ(host.list.capacity, 4u);
    EXPECT_EQ(host.list.items, blockBefore);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(host.list.items[i], HostList::item(i));
  }
}

}  // namespace
