/*
 * Exercises the memory stream in its two modes: a view of the caller's bytes, which cannot grow,
 * and a buffer that the stream owns and enlarges through three callbacks. Both modes keep a
 * position and an end flag that a successful seek clears; the owning mode adds a failure flag that
 * blocks writes until close(). The owning tests pass in Heap, whose counters show whether the
 * blocks handed out were given back, so a test has to reset them before it builds its stream.
 */
#include "stream/mem_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes tenBytes() { return {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}; }

// Looks at the fields directly and not through read(), so position and eof stay as they were. Null
// data gives an empty list.
Bytes contents(const VMemStream& stream) {
  return stream.data == nullptr ? Bytes() : Bytes(stream.data, stream.data + stream.length);
}

// Owning-mode callbacks that count their calls and refuse on demand.
struct Heap {
  // The callbacks receive a block or a size but no context, so the counts are static and shared by
  // the tests that use them.
  static int allocations, releases, reallocations;
  static int live;  // blocks handed out and not yet released
  static int failAfter;  // allocations and reallocations still granted; negative: all
  // Call this while no block is out: releasing an older block afterwards would take live below
  // zero.
  static void reset(int fail = -1) {
    allocations = releases = reallocations = live = 0;
    failAfter = fail;
  }
  static bool grant() { return failAfter < 0 || failAfter-- > 0; }
  static void* allocate(std::uint32_t n) {
    if (!grant()) return nullptr;
    ++allocations;
    ++live;
    return std::malloc(n);
  }
  static void release(void* block) {
    // free() would accept null, but the stream is held to a stricter rule: with no block in hand
    // it must not call release at all.
    EXPECT_NE(block, nullptr);
    ++releases;
    --live;
    std::free(block);
  }
  static void* reallocate(void* block, std::uint32_t n) {
    if (!grant()) return nullptr;
    ++reallocations;
    // With a null block realloc acts as a first allocation, so one more block is live. Otherwise
    // the new block replaces the old one and the count stays.
    if (block == nullptr) ++live;
    return std::realloc(block, n);
  }
};
int Heap::allocations, Heap::releases, Heap::reallocations, Heap::live, Heap::failAfter;

// ---------------------------------------------------------------------------
// Borrowed view

TEST(MemStreamView, StartsAtZeroOverTheCallersBytes) {
  Bytes bytes = tenBytes();
  VMemStream view(bytes.data(), 10);
  EXPECT_TRUE(view.borrowed);
  EXPECT_EQ(view.data, bytes.data());
  EXPECT_EQ(view.size(), 10u);
  EXPECT_EQ(view.tell(), 0);
  EXPECT_FALSE(view.eof());
  EXPECT_FALSE(view.error());
  EXPECT_FALSE(view.notOpen());
  EXPECT_EQ(view.fileTime(), 0u);

  // A view of no bytes counts as not open even though its pointer is valid.
  VMemStream empty(bytes.data(), 0);
  EXPECT_TRUE(empty.notOpen());
}

TEST(MemStreamView, OpenIsNotProvidedAndChangesNothing) {
  Bytes bytes = tenBytes();
  VMemStream view(bytes.data(), 10);
  view.seek(3, VStream::fromStart);
  // The result is true although no such file exists, so it says nothing about a file. Position,
  // bytes and size stay as they were.
  EXPECT_TRUE(view.open("no such file", "rb"));
  EXPECT_EQ(view.tell(), 3);
  EXPECT_EQ(view.data, bytes.data());
  EXPECT_EQ(view.size(), 10u);
}

TEST(MemStreamView, SeekAcceptsTargetsFromZeroToLength) {
  struct Case {
    std::int32_t offset;
    int origin;
    bool succeeds;
    std::int32_t position;  // afterwards, starting from 4
  };
  // Origin 0 counts from the start, 1 from the current position and 2 from the end. From 4, an
  // offset of 6 lands on 10, just behind the last byte, and is accepted; 7 would give 11 and is
  // refused. Unknown origins fail even with offset 0, and so does 4 + INT32_MAX, which does not
  // fit in 32 bits.
  const Case cases[] = {
      {10, 0, true, 10},      {11, 0, false, 4},     {-1, 0, false, 4},     {0, 0, true, 0},
      {3, 1, true, 7},        {6, 1, true, 10},      {7, 1, false, 4},      {-4, 1, true, 0},
      {-5, 1, false, 4},      {0, 2, true, 10},      {-10, 2, true, 0},     {-11, 2, false, 4},
      {1, 2, false, 4},       {0, 3, false, 4},      {0, -1, false, 4},     {INT32_MAX, 1, false, 4},
      {INT32_MIN, 2, false, 4}, {INT32_MAX, 0, false, 4},
  };
  Bytes bytes = tenBytes();
  for (const Case& c : cases) {
    VMemStream view(bytes.data(), 10);
    // Eight bytes from position 4 would need 12 of the 10, so eof is set before each case and
    // shows whether the seek cleared it.
    ASSERT_TRUE(view.seek(4, 0));
    view.readQword();  // runs past the end: eof set, position kept
    ASSERT_TRUE(view.eof());
    EXPECT_EQ(view.seek(c.offset, c.origin), c.succeeds) << c.offset << " from " << c.origin;
    EXPECT_EQ(view.tell(), c.position) << c.offset << " from " << c.origin;
    EXPECT_EQ(view.eof(), !c.succeeds) << "only a successful seek clears eof";
  }
}

TEST(MemStreamView, TypedReadsNeedTheWholeValue) {
  struct Case {
    int width;
    std::uint32_t start;
    bool succeeds;
  };
  // 10 bytes: a value of `width` bytes fits from 10 - width and not after.
  const Case cases[] = {{1, 9, true}, {1, 10, false}, {2, 8, true}, {2, 9, false},
                        {4, 6, true}, {4, 7, false},  {8, 2, true}, {8, 3, false}};
  Bytes bytes = tenBytes();
  for (const Case& c : cases) {
    VMemStream view(bytes.data(), 10);
    ASSERT_TRUE(view.seek(static_cast<std::int32_t>(c.start), 0));
    std::uint64_t value = 0;
    switch (c.width) {
      case 1: value = view.readByte(); break;
      case 2: value = view.readWord(); break;
      case 4: value = view.readDword(); break;
      case 8: value = view.readQword(); break;
    }
    // The lowest address holds the low byte: the word at 8 is 18 + 19 * 256 = 4882. A value that
    // does not fit reads as 0 and leaves the position alone.
    std::uint64_t expected = 0;
    if (c.succeeds)
      for (int i = c.width - 1; i >= 0; --i) expected = (expected << 8) | bytes[c.start + i];
    SCOPED_TRACE(::testing::Message() << c.width << " bytes at " << c.start);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(view.eof(), !c.succeeds);
    EXPECT_EQ(view.tell(), static_cast<std::int32_t>(c.succeeds ? c.start + c.width : c.start));
  }
}

TEST(MemStreamView, ShortWordLeavesTheLastByteToRead) {
  Bytes bytes = tenBytes();
  VMemStream view(bytes.data(), 10);
  ASSERT_TRUE(view.seek(9, 0));
  // Here eof means that a read asked for too much, not that nothing is left: the word at 9 fails,
  // yet the byte 19 is still there.
  EXPECT_EQ(view.readWord(), 0u);
  EXPECT_TRUE(view.eof());
  EXPECT_EQ(view.tell(), 9);
  EXPECT_EQ(view.readByte(), 19u);
  EXPECT_TRUE(view.eof()) << "eof stays set until a seek";
}

TEST(MemStreamView, ReadCountsWholeItemsAndConsumesPartialOnes) {
  struct Case {
    std::uint32_t left, itemSize, itemCount;
    std::uint32_t result, copied;
    bool eof;
  };
  // Bytes of a partial item are copied and passed over, but only whole items are counted: with 10
  // bytes left, three items of 4 give 10 / 4 = 2 and set eof. Asking for exactly the rest does not
  // set it, nor does a zero size or count.
  const Case cases[] = {
      {100, 2048, 1, 0, 100, true},  // a short residual block
      {10, 4, 3, 2, 10, true},
      {10, 5, 2, 2, 10, false},      // exactly the rest
      {10, 3, 2, 2, 6, false},
      {10, 0, 5, 0, 0, false},
      {10, 4, 0, 0, 0, false},
      {0, 1, 1, 0, 0, true},
      // 65536 x 65536 bytes wraps to 0 in 32 bits; still a request beyond the end.
      {10, 0x10000, 0x10000, 0, 10, true},
  };
  for (const Case& c : cases) {
    Bytes bytes(200);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    VMemStream view(bytes.data(), 200);
    ASSERT_TRUE(view.seek(static_cast<std::int32_t>(200 - c.left), 0));
    // The source values run from 0 to 199, so 0xEE (238) can only be the fill. At most 100 bytes
    // are copied here, which keeps the index of the first untouched byte inside the buffer.
    Bytes destination(2048, 0xEE);
    SCOPED_TRACE(::testing::Message() << c.itemSize << " x " << c.itemCount << " with " << c.left << " left");
    EXPECT_EQ(view.read(destination.data(), c.itemSize, c.itemCount), c.result);
    EXPECT_EQ(view.tell(), static_cast<std::int32_t>(200 - c.left + c.copied));
    EXPECT_EQ(view.eof(), c.eof);
    for (std::uint32_t i = 0; i < c.copied; ++i) ASSERT_EQ(destination[i], bytes[200 - c.left + i]) << i;
    EXPECT_EQ(destination[c.copied], 0xEE) << "nothing beyond the copied bytes";
  }
}

// The lines that readLine gives one after the other, up to its null result.
std::vector<std::string> lines(const std::string& text, std::uint32_t capacity) {
  Bytes bytes = bytesOf(text);
  VMemStream view(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  std::vector<std::string> result;
  // The capacity passed in must not exceed these 64 bytes, since readLine is told that number and
  // not the real size.
  char buffer[64];
  // The limit ends the loop even if readLine never returned null, so such an error shows as a
  // wrong list and not as a hang.
  for (int guard = 0; guard < 20; ++guard) {
    // Wipes the terminator of the previous line, so the one that strlen finds must come from this
    // call.
    std::memset(buffer, 'Z', sizeof buffer);
    char* line = view.readLine(buffer, capacity);
    if (line == nullptr) break;
    EXPECT_EQ(line, buffer);
    EXPECT_LT(std::strlen(buffer), capacity);
    result.emplace_back(buffer);
  }
  return result;
}

TEST(MemStreamView, ReadLineKeepsTheBreakAndTakesBreakPairsAsOne) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string text;
    std::uint32_t capacity;
    Lines expected;
  };
  // Two break characters in a row count as one break, and only the first is kept, so "a\n\nb"
  // loses its empty line. The capacity includes the terminator: 4 leaves room for "abc", and the
  // break behind it then becomes a line of its own. With a capacity of 1 or 0 no character fits
  // and the result is null at once.
  const Case cases[] = {
      {"ab\r\nc", 16, {"ab\r", "c"}},
      {"x\n", 16, {"x\n"}},
      {"a\n\rb", 16, {"a\n", "b"}},
      {"a\r\rb", 16, {"a\r", "b"}},
      {"a\n\nb", 16, {"a\n", "b"}},
      {"a\nb\n", 16, {"a\n", "b\n"}},
      {"\n", 16, {"\n"}},
      {"abcdef", 4, {"abc", "def"}},
      {"abc\nd", 5, {"abc\n", "d"}},
      {"abc\nd", 4, {"abc", "\n", "d"}},
      {"ab", 2, {"a", "b"}},
      {"ab", 1, {}},
      {"ab", 0, {}},
      {"", 16, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.text, c.capacity), c.expected) << "capacity " << c.capacity;
}

TEST(MemStreamView, ReadLineAtTheEndSetsEofAndAPutBackClearsIt) {
  Bytes bytes = bytesOf("a\nb");
  VMemStream view(bytes.data(), 3);
  char buffer[16];
  ASSERT_NE(view.readLine(buffer, sizeof buffer), nullptr);
  // The character after a break may belong to a pair; 'b' does not, so it must still be unread at
  // position 2.
  EXPECT_EQ(view.tell(), 2);
  EXPECT_FALSE(view.eof());
  // The last line has no break. Its text is returned all the same, with eof set, and only the call
  // after it gives null.
  ASSERT_NE(view.readLine(buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(view.eof());
  EXPECT_EQ(view.readLine(buffer, sizeof buffer), nullptr);
}

TEST(MemStreamView, WritesStayInsideTheExistingBytes) {
  Bytes bytes = tenBytes();
  VMemStream view(bytes.data(), 10);
  ASSERT_TRUE(view.seek(7, 0));
  const std::uint8_t source[5] = {1, 2, 3, 4, 5};
  // From position 7 three bytes fit, so three of the five items are written and the rest are
  // dropped.
  EXPECT_EQ(view.write(source, 1, 5), 3u);
  EXPECT_EQ(view.tell(), 10);
  EXPECT_EQ(view.size(), 10u);
  view.writeByte(99);
  EXPECT_EQ(view.write(source, 1, 1), 0u);
  EXPECT_EQ(view.writeDword(0), 0u);
  EXPECT_EQ(bytes, (Bytes{10, 11, 12, 13, 14, 15, 16, 1, 2, 3}));

  ASSERT_TRUE(view.seek(0, 0));
  view.writeByte(0x1FF);  // the low 8 bits
  EXPECT_EQ(view.write(source, 2, 2), 2u);
  // The digits land on positions 5 and 6 without a terminator: position 7 still holds 1.
  EXPECT_EQ(view.printf("%d", 42), 2);
  EXPECT_EQ(bytes, (Bytes{0xFF, 1, 2, 3, 4, '4', '2', 1, 2, 3}));
  EXPECT_EQ(view.write(nullptr, 1, 1), 0u);
}

TEST(MemStreamView, CloseAndDestructionLeaveTheCallersBufferAlone) {
  Bytes bytes = tenBytes();
  {
    VMemStream view(bytes.data(), 10);
    // Closing a view gives nothing up, because the bytes belong to the caller, so reading goes on
    // afterwards.
    view.close();
    EXPECT_EQ(view.data, bytes.data());
    EXPECT_EQ(view.size(), 10u);
    EXPECT_EQ(view.readByte(), 10u);
  }
  EXPECT_EQ(bytes, tenBytes());
}

// ---------------------------------------------------------------------------
// Owning buffer

TEST(MemStreamOwning, DefaultsGrowOnceTo131070After70000Bytes) {
  VMemStream stream(nullptr, nullptr, nullptr, 0, 0);
  EXPECT_FALSE(stream.borrowed);
  EXPECT_EQ(stream.capacity, 65535u);
  EXPECT_EQ(stream.growStep, 65535u);
  // A stream counts as open once it holds bytes; capacity alone is not enough.
  EXPECT_TRUE(stream.notOpen());
  for (std::uint32_t i = 0; i < 70000; ++i) {
    stream.writeByte(i);
    if (i == 0) {
      EXPECT_FALSE(stream.notOpen());
    }
  }
  EXPECT_EQ(stream.size(), 70000u);
  EXPECT_EQ(stream.tell(), 70000);
  EXPECT_EQ(stream.capacity, 131070u);
  EXPECT_FALSE(stream.error());
  // Samples every 997th byte. The last byte is checked separately because 69999 is not a multiple
  // of 997.
  for (std::uint32_t i = 0; i < 70000; i += 997) ASSERT_EQ(stream.data[i], static_cast<std::uint8_t>(i)) << i;
  EXPECT_EQ(stream.data[69999], static_cast<std::uint8_t>(69999));
}

TEST(MemStreamOwning, NullAllocateSelectsAllThreeDefaults) {
  Heap::reset();
  {
    // The three callbacks must agree on one heap, so a missing allocate replaces the other two as
    // well. Ten bytes into a capacity of 4 force a growth, and the end of the scope a release, so
    // a wrong call would show in the counts.
    VMemStream stream(nullptr, Heap::release, Heap::reallocate, 4, 4);
    std::uint8_t source[10] = {};
    EXPECT_EQ(stream.write(source, 1, 10), 10u);
    EXPECT_NE(stream.allocate, nullptr);
    EXPECT_NE(stream.release, Heap::release);
    EXPECT_NE(stream.reallocate, Heap::reallocate);
  }
  EXPECT_EQ(Heap::releases, 0);
  EXPECT_EQ(Heap::reallocations, 0);
}

TEST(MemStreamOwning, GrowthIsTheLargerOfStepAndLeftover) {
  struct Case {
    bool withReallocate;
  };
  for (Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.withReallocate ? "with reallocate" : "allocate, copy, release");
    Heap::reset();
    {
      VMemStream stream(Heap::allocate, Heap::release, c.withReallocate ? Heap::reallocate : nullptr, 8, 4);
      Bytes source(40);
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i + 1);

      EXPECT_EQ(stream.write(source.data(), 1, 10), 10u);  // 8 fit, 2 left over: grows by the step
      EXPECT_EQ(stream.capacity, 12u);
      EXPECT_EQ(stream.write(source.data() + 10, 2, 10), 10u);  // 2 fit, 18 left over: grows by 18
      EXPECT_EQ(stream.capacity, 30u);
      EXPECT_EQ(stream.size(), 30u);
      EXPECT_EQ(contents(stream), Bytes(source.begin(), source.begin() + 30));

      ASSERT_TRUE(stream.seek(5, 0));  // overwriting inside keeps the length
      EXPECT_EQ(stream.write(source.data(), 1, 3), 3u);
      EXPECT_EQ(stream.size(), 30u);
      EXPECT_EQ(stream.tell(), 8);
      EXPECT_EQ(stream.data[5], 1u);
      EXPECT_FALSE(stream.seek(31, 0));
    }
    // Without reallocate, each of the two growths takes a new block and gives back the old one: 1
    // + 2 allocations, and 2 releases before the final one. With it, one block is allocated,
    // resized twice and released once.
    EXPECT_EQ(Heap::allocations, c.withReallocate ? 1 : 3);
    EXPECT_EQ(Heap::reallocations, c.withReallocate ? 2 : 0);
    EXPECT_EQ(Heap::releases, 1 + (c.withReallocate ? 0 : 2));
    EXPECT_EQ(Heap::live, 0) << "every block given back once";
  }
}

TEST(MemStreamOwning, FailedGrowthKeepsWhatWasWrittenAndRefusesFurtherWrites) {
  for (bool withReallocate : {false, true}) {
    SCOPED_TRACE(withReallocate ? "with reallocate" : "allocate, copy, release");
    Heap::reset(1);  // the initial block only
    {
      VMemStream stream(Heap::allocate, Heap::release, withReallocate ? Heap::reallocate : nullptr, 8, 4);
      const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
      EXPECT_EQ(stream.write(source.data(), 1, 6), 6u);
      // Two of the four bytes fit and are stored before the growth is tried. It fails, and the
      // call returns 0 although those two bytes stay.
      EXPECT_EQ(stream.write(source.data() + 6, 1, 4), 0u);
      EXPECT_TRUE(stream.error());
      EXPECT_EQ(stream.capacity, 8u);
      EXPECT_EQ(stream.size(), 8u) << "the bytes that fitted stay written";
      EXPECT_EQ(contents(stream), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

      ASSERT_TRUE(stream.seek(0, 0));
      EXPECT_EQ(stream.write(source.data(), 1, 1), 0u) << "no write while the failure is set";
      EXPECT_EQ(stream.readDword(), 0x04030201u);

      // Allocation must work again before the stream is reused: close() gives the old block back,
      // so the next write needs a new one.
      Heap::failAfter = -1;
      stream.close();
      EXPECT_FALSE(stream.error());
      EXPECT_EQ(stream.write(source.data(), 1, 2), 2u);
      EXPECT_EQ(contents(stream), (Bytes{1, 2}));
    }
    EXPECT_EQ(Heap::live, 0);
  }
}

TEST(MemStreamOwning, FailedInitialBlockLeavesNothingToWriteInto) {
  Heap::reset(0);
  {
    VMemStream stream(Heap::allocate, Heap::release, nullptr, 16, 0);
    EXPECT_TRUE(stream.error());
    EXPECT_EQ(stream.data, nullptr);
    EXPECT_EQ(stream.capacity, 0u);
    EXPECT_TRUE(stream.notOpen());
    std::uint8_t byte = 1;
    EXPECT_EQ(stream.write(&byte, 1, 1), 0u);
    // The result is the length of the formatted text, not what was stored, so it does not reveal
    // the failure.
    EXPECT_EQ(stream.printf("abc"), 3);
    EXPECT_EQ(stream.size(), 0u);
  }
  EXPECT_EQ(Heap::releases, 0);
}

TEST(MemStreamOwning, CloseEmptiesAndTheStreamStartsAgain) {
  Heap::reset();
  VMemStream stream(Heap::allocate, Heap::release, nullptr, 8, 4);
  EXPECT_EQ(stream.writeString("hello"), 5);
  // Drops the block, the capacity and the position, but keeps the callbacks and the growth step,
  // which the later write relies on.
  stream.close();
  EXPECT_EQ(Heap::releases, 1);
  EXPECT_EQ(stream.data, nullptr);
  EXPECT_EQ(stream.size(), 0u);
  EXPECT_EQ(stream.tell(), 0);
  EXPECT_EQ(stream.capacity, 0u);
  EXPECT_TRUE(stream.notOpen());
  EXPECT_EQ(stream.readByte(), 0u);
  EXPECT_TRUE(stream.eof());
  stream.close();
  EXPECT_EQ(Heap::releases, 1) << "a second close releases nothing";

  EXPECT_EQ(stream.writeString("ab"), 2);
  EXPECT_EQ(stream.capacity, 4u);  // from nothing, by the step
  EXPECT_EQ(contents(stream), bytesOf("ab"));
}

TEST(MemStreamOwning, AnOwnerThatTakesTheBufferOverGetsIt) {
  Heap::reset();
  void* taken;
  {
    VMemStream stream(Heap::allocate, Heap::release, nullptr, 8, 4);
    stream.writeString("kept");
    taken = stream.data;
    // Clearing the pointer hands the block over: the destructor then finds nothing to release, and
    // the new owner must give it back through the matching callback.
    stream.data = nullptr;
  }
  EXPECT_EQ(Heap::releases, 0);
  EXPECT_EQ(std::memcmp(taken, "kept", 4), 0);
  Heap::release(taken);
}

TEST(MemStreamOwning, WriteRefusesEmptyOrMissingSources) {
  VMemStream stream(nullptr, nullptr, nullptr, 0, 0);
  std::uint8_t byte = 7;
  EXPECT_EQ(stream.write(nullptr, 1, 1), 0u);
  EXPECT_EQ(stream.write(&byte, 0, 1), 0u);
  EXPECT_EQ(stream.write(&byte, 1, 0), 0u);
  EXPECT_EQ(stream.writeString(""), 0);
  EXPECT_EQ(stream.size(), 0u);
}

TEST(MemStreamOwning, PrintfWritesUpTo1024CharactersAndNothingBeyond) {
  struct Case {
    std::size_t length;
    int result;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{1023, 1023}, Case{1024, 1024}}) {
    VMemStream stream(nullptr, nullptr, nullptr, 0, 0);
    std::string text(c.length, 'p');
    EXPECT_EQ(stream.printf("%s", text.c_str()), c.result) << c.length;
    EXPECT_EQ(contents(stream), bytesOf(text)) << c.length;
  }
  VMemStream stream(nullptr, nullptr, nullptr, 0, 0);
  std::string tooLong(1025, 'p');
  // Both texts come to 1025 characters, the second as 1023 plus two digits. Such a text is refused
  // whole and not cut: the result is negative and the stream stays empty.
  EXPECT_LT(stream.printf("%s", tooLong.c_str()), 0);
  EXPECT_LT(stream.printf("%s%d", std::string(1023, 'p').c_str(), 10), 0);
  EXPECT_EQ(stream.size(), 0u);

  EXPECT_EQ(stream.printf("%d-%s-%04x", 12, "ab", 0xBEEF), 10);
  EXPECT_EQ(contents(stream), bytesOf("12-ab-beef"));
}

}  // namespace
