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

TEST(Append, ListThatCannotGrowIsLeftAsItWas) {
  // A step of 0, or capacity + growStep past 2^32: either would leave a block
  // too small for the item at `count`.
  const std::uint32_t steps[] = {0, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFFu};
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

// Where a list can grow to, without allocating anything: the count is checked
// itself on both widths (a 64-bit address space fits the bytes of any 32-bit
// count, so only the count can stop a capacity that would be stored
// truncated), the byte count only where it can pass the address space.
TEST(Append, GrownCapacityStopsAtTheCountAndTheAddressSpace) {
  struct Case {
    std::uint32_t capacity, growStep;
    std::uint32_t expected32, expected64;  // 0: cannot grow
  };
  const Case cases[] = {
      {0, 1, 1, 1},
      {4, 4, 8, 8},
      {4, 0, 0, 0},
      {0xFFFFFFFFu, 1, 0, 0},
      {4, 0xFFFFFFFCu, 0, 0},               // exactly 2^32
      {0x80000000u, 0x80000000u, 0, 0},     // exactly 2^32
      {0x7FFFFFFFu, 0x80000000u, 0, 0xFFFFFFFFu},
      {4, 0x40000000u, 0, 0x40000004u},     // 2^32 bytes and more
      {0, 0x3FFFFFFFu, 0x3FFFFFFFu, 0x3FFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.capacity << " + " << c.growStep);
    EXPECT_EQ(kelp::grownCapacity(c.capacity, c.growStep), sizeof(void*) == 4 ? c.expected32 : c.expected64);
  }
}

}  // namespace
