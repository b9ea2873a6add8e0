// The exports' own failure paths: no memory for the record, the stream or a
// container, and exceptions that must not leave the library.
#include "plugin/entry_points.h"

#include "platform/fault_injection.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct FaultSwitchOff {
  ~FaultSwitchOff() { platform::faults::reset(); }
};

kelp::FilterEntry* KELP_CDECL throwingRegisterFilter(std::uint32_t, std::uint32_t, std::int32_t, const char*,
                                                     const char*, const char*, const char*) {
  throw 42;
}

kelp::FilterEntry* KELP_CDECL plainRegisterFilter(std::uint32_t, std::uint32_t, std::int32_t, const char*,
                                                  const char*, const char*, const char*) {
  static int entry;
  return reinterpret_cast<kelp::FilterEntry*>(&entry);
}

TEST(GetFilterInfo, AnswersTheUnchangedCountWhenTheListCannotGrowOrRegistrationThrows) {
  struct Case {
    const char* name;
    kelp::RegisterFilterFunction registerFilter;
    std::uint32_t growStep;
  };
  const Case cases[] = {
      {"list cannot grow", plainRegisterFilter, 0xFFFFFFFFu},
      {"registerFilter throws", throwingRegisterFilter, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kelp::FilterList list{};
    list.count = 2;
    list.capacity = 2;
    list.growStep = c.growStep;
    list.items = static_cast<void**>(std::malloc(2 * sizeof(void*)));
    void** block = list.items;

    EXPECT_EQ(kelp::getFilterInfo(c.registerFilter, &list), 2u);

    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.capacity, 2u);
    EXPECT_EQ(list.items, block);
    std::free(list.items);
  }
}

// Allocations of GetFileInfo in order: the record, the stream object, the
// description text. Each one failing in turn gives OMEM, and everything but
// the record, which the host then owns, is released.
TEST(GetFileInfo, EachFailedAllocationGivesOmemAndReleasesAllButTheRecord) {
  kelp_test::TempFile file(std::vector<std::uint8_t>(4000, 0));
  FaultSwitchOff switchOff;
  struct Case {
    long failing;
    bool recordHandedOver;
    bool filled;  // fileSize and the numbers before the description were set
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    kelp::LoadContext context{};
    glib::PCDInfo* info = reinterpret_cast<glib::PCDInfo*>(&context);  // something other than null
    const long before = platform::faults::outstandingBlocks();
    platform::faults::failAfter(c.failing);

    EXPECT_EQ(kelp::getFileInfo(file.path(), &context, &info), kelp::OMEM);

    platform::faults::reset();
    if (!c.recordHandedOver) {
      EXPECT_EQ(info, nullptr);
      EXPECT_EQ(platform::faults::outstandingBlocks(), before);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(platform::faults::outstandingBlocks(), before + 1);
    EXPECT_EQ(info->description, nullptr);
    EXPECT_EQ(info->width, 0);
    EXPECT_EQ(info->fileSize == 4000u, c.filled);
    glib::destroy(info, glib::freeMemoryFlag);
    EXPECT_EQ(platform::faults::outstandingBlocks(), before);
  }
}

TEST(GetFileInfo, SucceedsWithThreeAllocationsAllHandedOver) {
  kelp_test::TempFile file(std::vector<std::uint8_t>(4000, 0));
  kelp::LoadContext context{};
  glib::PCDInfo* info = nullptr;
  const long before = platform::faults::outstandingBlocks();
  platform::faults::reset();
  ASSERT_EQ(kelp::getFileInfo(file.path(), &context, &info), kelp::RCOK);
  EXPECT_EQ(platform::faults::allocationCount(), 3);
  EXPECT_EQ(platform::faults::outstandingBlocks(), before + 2);  // record and description
  glib::destroy(info, glib::freeMemoryFlag);
  EXPECT_EQ(platform::faults::outstandingBlocks(), before);
}

// A load of a file without a signature reaches the decoder, which refuses it;
// every allocation on the way failing in turn gives OMEM and leaves nothing.
TEST(Loaders, FailedAllocationsGiveOmemAndLeaveNothingBehind) {
  kelp_test::TempFile file(std::vector<std::uint8_t>(8000, 0));
  FaultSwitchOff switchOff;
  kelp::LoadContext context{};
  kelp::SizeRequest request{};
  auto loadData = [&] { return kelp::loadImageData(file.path(), &context, &request); };
  auto loadThumbnail = [&] { return kelp::loadImageThumbnail(file.path(), &context); };
  for (int loader = 0; loader < 2; ++loader) {
    SCOPED_TRACE(loader == 0 ? "LoadImageData" : "LoadImageThumbnail");
    auto load = [&] { return loader == 0 ? loadData() : loadThumbnail(); };
    platform::faults::reset();
    ASSERT_EQ(load(), kelp::BADI);
    const long allocations = platform::faults::allocationCount();
    ASSERT_GE(allocations, 1);
    for (long k = 0; k < allocations; ++k) {
      SCOPED_TRACE(k);
      const long before = platform::faults::outstandingBlocks();
      platform::faults::failAfter(k);
      EXPECT_EQ(load(), kelp::OMEM);
      platform::faults::reset();
      EXPECT_EQ(platform::faults::outstandingBlocks(), before);
    }
  }
}

}  // namespace
