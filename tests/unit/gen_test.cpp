/*
 * Checks the growth, failure and ownership rules of gen::array and gen::basic_string by looking
 * straight at their count, capacity and data members. Both suites run on one fixture, which
 * compares the number of outstanding platform blocks before and after each test, so a leak fails
 * even a test that never mentions memory. Allocation failures come from a process-wide switch: a
 * test arms it with failAfter(n), which lets n allocations succeed and fails the next. It must
 * therefore be armed directly before the operation under test, after the setup has allocated.
 */
#include "gen/array.h"
#include "gen/basic_string.h"
#include "platform/fault_injection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using gen::basic_string;

// The element of the residual decoder's tables is 16 bytes of plain data.
struct Entry16 {
  std::uint32_t a, b, c, d;
};

// Makes the next allocations fail on demand and checks that every block that
// was handed out has been given back by the end of the test.
class FaultFixture : public ::testing::Test {
 protected:
  // The switch is shared by all tests, so it is disarmed first. The block count is kept as a
  // baseline, because blocks may already be outstanding when a test starts.
  void SetUp() override {
    platform::faults::reset();
    blocksAtStart = platform::faults::outstandingBlocks();
  }
  void TearDown() override {
    // Locals of the test body are destroyed before this runs, so their blocks no longer count. The
    // reset keeps an unused failure from reaching the next test.
    platform::faults::reset();
    EXPECT_EQ(platform::faults::outstandingBlocks(), blocksAtStart);
  }
  long blocksAtStart = 0;
};

using ArrayTest = FaultFixture;
using StringTest = FaultFixture;

// An array of 64 and 32 holding 0, 10, 20, ... (count elements).
struct CountingArray : gen::array<std::uint32_t> {
  // Grows by one element at a time, so each resize fills just the new slot with its own value. Up
  // to 64 elements stay in the first block.
  explicit CountingArray(std::uint32_t count) : gen::array<std::uint32_t>(64, 32) {
    for (std::uint32_t i = 0; i < count; ++i) resize(i + 1, i * 10);
  }
};

// ---------------------------------------------------------------------------
// array

TEST_F(ArrayTest, ConstructionReservesInitialCapacity) {
  gen::array<Entry16> table(64, 32);
  EXPECT_EQ(table.count, 0u);
  EXPECT_EQ(table.capacity, 64u);
  EXPECT_EQ(table.initialCapacity, 64u);
  EXPECT_EQ(table.growStep, 32u);
  EXPECT_NE(table.data, nullptr);

  // With an initial capacity of 0 nothing is allocated, and data stays null.
  gen::array<Entry16> empty(0, 32);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_EQ(empty.data, nullptr);
}

TEST_F(ArrayTest, ReserveCutsWithoutTouchingMemoryAndGrowsExactly) {
  CountingArray values(20);
  ASSERT_EQ(values.capacity, 64u);
  std::uint32_t* block = values.data;

  // Reserving less than count drops elements: 20 become 10, while block and capacity stay.
  values.reserve(10);
  EXPECT_EQ(values.capacity, 64u);
  EXPECT_EQ(values.count, 10u);
  EXPECT_EQ(values.data, block);

  // Growth goes to the requested 100 exactly; growStep does not round it, as steps of 32 from 64
  // would give 96 or 128.
  values.reserve(100);
  EXPECT_EQ(values.capacity, 100u);
  EXPECT_EQ(values.count, 10u);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(values.data[i], i * 10) << i;
}

TEST_F(ArrayTest, ResizeFillsNewElementsGrowsExactlyAndCuts) {
  gen::array<Entry16> table(64, 32);
  table.resize(3, Entry16{1, 2, 3, 4});
  table.resize(70, Entry16{5, 6, 7, 8});
  EXPECT_EQ(table.count, 70u);
  EXPECT_EQ(table.capacity, 70u);
  EXPECT_EQ(table.data[2].d, 4u);
  EXPECT_EQ(table.data[3].a, 5u);
  EXPECT_EQ(table.data[69].d, 8u);

  table.resize(5, Entry16{9, 9, 9, 9});
  EXPECT_EQ(table.count, 5u);
  EXPECT_EQ(table.capacity, 70u);
  EXPECT_EQ(table.data[4].a, 5u);
}

TEST_F(ArrayTest, ResizeWithOneOfItsOwnElementsAsTheValue) {
  // All 64 reserved slots are in use, so the resize below must move to a new block. The value has
  // to be copied, or the old block kept, until slots 64 to 199 are filled.
  CountingArray values(64);
  values.data[0] = 0xABCD;
  values.resize(200, values.data[0]);  // growing frees the block the value lies in
  EXPECT_EQ(values.data[64], 0xABCDu);
  EXPECT_EQ(values.data[199], 0xABCDu);
}

TEST_F(ArrayTest, AtReturnsTheElementOrThrowsWithIndexAndCount) {
  CountingArray values(5);
  EXPECT_EQ(values.at(4), &values.data[4]);

  struct Case {
    std::uint32_t count, index;
  };
  // The cases are one past the end, further past it, an empty array, and the largest index, which
  // would slip through a signed comparison as -1.
  for (Case c : {Case{5, 5}, Case{5, 6}, Case{0, 0}, Case{5, 0xFFFFFFFFu}}) {
    CountingArray probe(c.count);
    try {
      probe.at(c.index);
      ADD_FAILURE() << "no throw for index " << c.index;
    } catch (const gen::genlib_out_of_range& error) {
      EXPECT_EQ(error.index, c.index);
      EXPECT_EQ(error.count, c.count);
    }
  }
  EXPECT_THROW(values.at(5), gen::genlib_error);
}

int calls = 0;
// Returns 0 for a match, in the manner of strcmp. The counter lets a test see whether find called
// it at all.
int compareValue(const std::uint32_t* element, std::uint32_t key) {
  ++calls;
  return *element == key ? 0 : 1;
}

TEST_F(ArrayTest, FindReturnsTheFirstMatchOrAllBitsSet) {
  CountingArray values(6);
  // The array is now 0, 10, 20, 30, 40, 20. Key 20 must give index 2 rather than 5, and key 50 is
  // gone because its slot was overwritten.
  values.data[5] = 20;  // a second 20 after index 2

  struct Case {
    std::uint32_t key, expected;
  };
  for (Case c : {Case{0, 0}, Case{20, 2}, Case{50, 0xFFFFFFFFu}, Case{7, 0xFFFFFFFFu}})
    EXPECT_EQ(values.find(c.key, compareValue), c.expected) << c.key;

  gen::array<std::uint32_t> empty(64, 32);
  calls = 0;
  EXPECT_EQ(empty.find(0, compareValue), 0xFFFFFFFFu);
  EXPECT_EQ(calls, 0);
}

TEST_F(ArrayTest, FailedGrowthThrowsAndLeavesTheArrayUnchanged) {
  CountingArray values(30);
  std::uint32_t* block = values.data;

  platform::faults::failAfter(0);
  EXPECT_THROW(values.reserve(100), gen::genlib_out_of_memory);
  // The failed reserve used up the switch, so it is armed again. 65 is the smallest size that
  // outgrows the 64 reserved elements.
  platform::faults::failAfter(0);
  EXPECT_THROW(values.resize(65, 7), gen::genlib_out_of_memory);

  EXPECT_EQ(values.count, 30u);
  EXPECT_EQ(values.capacity, 64u);
  EXPECT_EQ(values.data, block);
  for (std::uint32_t i = 0; i < 30; ++i) EXPECT_EQ(values.data[i], i * 10) << i;

  values.resize(65, 7);  // the switch fails only once
  EXPECT_EQ(values.capacity, 65u);
}

TEST_F(ArrayTest, FailedConstructionThrowsAndHoldsNothing) {
  platform::faults::failAfter(0);
  EXPECT_THROW(gen::array<Entry16>(64, 32), gen::genlib_out_of_memory);
}

TEST_F(ArrayTest, ByteCountBeyond32BitsIsRefusedAsOutOfMemory) {
  // 0x10000000 and 0x10000001 entries of 16 bytes would wrap round to a block
  // of 0 and 16 bytes.
  gen::array<Entry16> table(64, 32);
  // The last value wraps too: times 16 it becomes 0xFFFFFFF0 in 32 bits.
  for (std::uint32_t n : {0x10000000u, 0x10000001u, 0xFFFFFFFFu}) {
    EXPECT_THROW(table.reserve(n), gen::genlib_out_of_memory) << n;
    EXPECT_THROW(table.resize(n, Entry16{}), gen::genlib_out_of_memory) << n;
    EXPECT_EQ(table.capacity, 64u);
    EXPECT_EQ(table.count, 0u);
  }
}

// ---------------------------------------------------------------------------
// basic_string

TEST_F(StringTest, ConstructionFromTexts) {
  struct Case {
    const char* text;
    std::uint32_t count, length;
  };
  // count includes the terminator, so "abc" gives 4 and "" gives 1. A null text gives 0, which
  // keeps it distinct from an empty one, yet length() is 0 for both and data can still be read as
  // "".
  for (Case c : {Case{nullptr, 0, 0}, Case{"", 1, 0}, Case{"abc", 4, 3}}) {
    basic_string<char> s(c.text);
    EXPECT_EQ(s.count, c.count) << (c.text ? c.text : "null");
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.capacity, 64u);
    EXPECT_STREQ(s.data, c.text ? c.text : "");
  }
  basic_string<char> fresh;
  EXPECT_EQ(fresh.count, 0u);
  EXPECT_EQ(fresh.data[0], '\0');
}

TEST_F(StringTest, AssignmentGrowsExactlyAndKeepsTheBlockWhenShorter) {
  std::string hundred(100, 'x');
  basic_string<char> s;
  s = hundred.c_str();
  // 100 characters and the terminator need 101, and no spare room is added.
  EXPECT_EQ(s.capacity, 101u);
  EXPECT_EQ(s.count, 101u);
  EXPECT_EQ(std::string(s.data), hundred);

  s = "short";
  EXPECT_EQ(s.capacity, 101u);
  EXPECT_EQ(s.count, 6u);
  EXPECT_STREQ(s.data, "short");

  s = "";
  EXPECT_EQ(s.count, 1u);
  EXPECT_STREQ(s.data, "");
}

TEST_F(StringTest, AssignTakesExactlyNCharacters) {
  basic_string<char> s;
  s.assign("abcdef", 3);
  EXPECT_EQ(s.count, 4u);
  EXPECT_STREQ(s.data, "abc");

  s.assign("zzz", 0);
  EXPECT_EQ(s.count, 1u);
  EXPECT_STREQ(s.data, "");
}

TEST_F(StringTest, NullTextEmptiesAStringThatHeldCharacters) {
  basic_string<char> s("abc");
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.length(), 0u);
  // A count of 0 is not enough: the terminator must also be written at the front, or data would
  // still read "abc".
  EXPECT_STREQ(s.data, "");
}

TEST_F(StringTest, CopiesAreIndependentAndSizedExactly) {
  std::string seventy(70, 'q');
  basic_string<char> original(seventy.c_str());
  basic_string<char> copy(original);
  EXPECT_EQ(copy.capacity, 71u);
  EXPECT_EQ(copy.count, 71u);
  EXPECT_NE(copy.data, original.data);
  copy.data[0] = 'r';
  EXPECT_EQ(original.data[0], 'q');

  basic_string<char> assigned("abc");
  assigned = original;
  EXPECT_EQ(std::string(assigned.data), seventy);
  // Self-assignment must not free or overwrite the text before it has been copied.
  assigned = assigned;
  EXPECT_EQ(std::string(assigned.data), seventy);
}

TEST_F(StringTest, Concatenation) {
  const basic_string<char> abc("abc");
  struct Case {
    const char* text;
    const char* expected;
  };
  for (Case c : {Case{nullptr, "abc"}, Case{"", "abc"}, Case{"de", "abcde"}}) {
    basic_string<char> joined = abc + c.text;
    EXPECT_STREQ(joined.data, c.expected);
    EXPECT_EQ(joined.count, std::strlen(c.expected) + 1);
  }
  EXPECT_STREQ(abc.data, "abc");

  std::string seventy(70, 'x');
  basic_string<char> long_join = abc + seventy.c_str();
  // 3 + 70 characters and one terminator.
  EXPECT_EQ(long_join.count, 74u);
  EXPECT_EQ(long_join.capacity, 74u);
  EXPECT_EQ(std::string(long_join.data), "abc" + seventy);
}

TEST_F(StringTest, DetachHandsTheBlockOver) {
  char* block;
  {
    basic_string<char> s("abc");
    block = s.detach();
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.length(), 0u);
  }
  EXPECT_STREQ(block, "abc");
  // After detach() the block belongs to the caller. It outlives the string and must go back
  // through platform::release, or the fixture counts it as a leak.
  platform::release(block);
}

TEST_F(StringTest, DetachedStringCanBeGivenATextAgain) {
  basic_string<char> s("abc");
  platform::release(s.detach());
  s.assign("", 0);
  // The detached string has no block and does not return to 64 reserved characters. Even an empty
  // text needs 1 for its terminator, and "xyz" then grows it to 4.
  EXPECT_EQ(s.capacity, 1u);
  EXPECT_EQ(s.count, 1u);
  s = "xyz";
  EXPECT_EQ(s.capacity, 4u);
  EXPECT_STREQ(s.data, "xyz");
}

TEST_F(StringTest, FailedAssignmentThrowsAndLeavesTheStringUnchanged) {
  basic_string<char> s("abc");
  std::string hundred(100, 'x');
  platform::faults::failAfter(0);
  EXPECT_THROW(s = hundred.c_str(), gen::genlib_out_of_memory);
  EXPECT_EQ(s.count, 4u);
  EXPECT_EQ(s.capacity, 64u);
  EXPECT_STREQ(s.data, "abc");
}

TEST_F(StringTest, EveryFailingAllocationOfAConcatenationReleasesWhatItHeld) {
  const basic_string<char> left("abc");
  std::string seventy(70, 'x');
  // A long join makes four allocations (temporary, its growth, result, its
  // growth); failing each one in turn must throw and leak nothing.
  for (long failing = 0;; ++failing) {
    // Values 0 to 3 hit the four allocations in turn and must throw. With 4 all of them succeed,
    // the join is checked and the loop ends.
    platform::faults::failAfter(failing);
    try {
      basic_string<char> joined = left + seventy.c_str();
      // The failure meant for a fifth allocation is still pending here and would hit a later one.
      platform::faults::reset();
      EXPECT_EQ(std::string(joined.data), "abc" + seventy);
      EXPECT_EQ(failing, 4);
      break;
    } catch (const gen::genlib_out_of_memory&) {
      EXPECT_LT(failing, 4);
    }
    // Stops the endless loop if the join keeps throwing.
    ASSERT_LT(failing, 10);
  }
  EXPECT_STREQ(left.data, "abc");
}

}  // namespace
