// Loads admitted by the memory they need: what one load needs, and the
// budget that lets loads in while their memory fits, in the order they asked.
#include "host/pipeline/memory_budget.h"
#include "tests/support/hang_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using host::FileInfo;
using host::MemoryBudget;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Bytes of a bitmap with rows padded to 32-bit words.
std::uint64_t bitmapBytes(std::uint64_t width, std::uint64_t height, std::uint64_t bits) {
  return (width * bits + 31) / 32 * 4 * height;
}

TEST(MemoryBudget, ALoadNeedsItsPlanesAndBitmapOrTheBitmapAndWhatItsEncoderHolds) {
  using host::ImageFormat;
  const std::uint64_t largest24 = bitmapBytes(6144, 4096, 24);
  const std::uint64_t largest32 = bitmapBytes(6144, 4096, 32);
  const std::uint64_t largestPlanes = 3 * (6144 * 4096 + 1);
  // Deflate's worst case: a little more than the rows, and each strip's bytes.
  auto compressed = [](std::uint64_t bitmap) { return bitmap + bitmap / 64 + MiB; };
  struct Case {
    std::int32_t width, height;
    bool wants32Bit;
    ImageFormat format;
    std::uint64_t need;
  } cases[] = {
      // Loading is the peak: the planes, the bitmap and the plug-in's small
      // blocks; BMP writes the bitmap as it is, TurboJPEG into one buffer.
      {6144, 4096, false, ImageFormat::Bmp, largestPlanes + largest24 + MiB},
      {6144, 4096, false, ImageFormat::Jpeg, largestPlanes + largest24 + MiB},
      {6144, 4096, true, ImageFormat::Bmp, largestPlanes + largest32 + MiB},
      // A picture lying on its side is turned in its planes: no more.
      {4096, 6144, false, ImageFormat::Bmp, largestPlanes + largest24 + MiB},
      {4096, 6144, true, ImageFormat::Jpeg, 2 * largest32},
      // Writing is the peak: the bitmap beside its compressed strips, and for
      // TIFF the file they are copied into.
      {6144, 4096, true, ImageFormat::Png, largest32 + compressed(largest32)},
      {6144, 4096, false, ImageFormat::Png, largest24 + compressed(largest24)},
      {6144, 4096, false, ImageFormat::Tiff, largest24 + 2 * compressed(largest24)},
      // Rows padded to whole words.
      {130, 3, false, ImageFormat::Bmp, 3 * (130 * 3 + 1) + bitmapBytes(130, 3, 24) + MiB},
      {3, 130, false, ImageFormat::Bmp, 3 * (130 * 3 + 1) + bitmapBytes(3, 130, 24) + MiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.wants32Bit ? " 32 " : " 24 ") +
                 host::imageFormatExtension(c.format));
    EXPECT_EQ(host::loadMemoryNeed(c.width, c.height, c.wants32Bit, c.format), c.need);
  }
  // The 226 MB of the three bitmaps counted before for every format are down
  // to about 150 MB at 64Base, 24 bits, for all but TIFF.
  EXPECT_LT(host::loadMemoryNeed(6144, 4096, false, ImageFormat::Png), 160 * MiB);
}

FileInfo photoCdLevels(bool portrait, int largestAvailable) {
  static const std::int32_t sizes[7][2] = {{64, 96},    {128, 192},   {256, 384},  {512, 768},
                                           {1024, 1536}, {2048, 3072}, {4096, 6144}};
  FileInfo info;
  for (int level = 0; level < 7; ++level) {
    auto& entry = info.levels[static_cast<std::size_t>(level)];
    entry.level = level;
    entry.available = level <= largestAvailable;
    entry.width = portrait ? sizes[level][0] : sizes[level][1];
    entry.height = portrait ? sizes[level][1] : sizes[level][0];
  }
  return info;
}

TEST(MemoryBudget, ASizedLoadIsBoundedByTheSmallestLevelAtLeastThatLarge) {
  const FileInfo landscape = photoCdLevels(false, 6);
  const FileInfo portrait = photoCdLevels(true, 6);
  struct Case {
    const FileInfo* info;
    std::int32_t width, height;
    std::uint64_t need;
  } cases[] = {
      {&landscape, 1000, 700, host::loadMemoryNeed(1536, 1024, false, host::ImageFormat::Png)},
      {&landscape, 1536, 1024, host::loadMemoryNeed(1536, 1024, false, host::ImageFormat::Png)},
      {&landscape, 1537, 1024, host::loadMemoryNeed(3072, 2048, false, host::ImageFormat::Png)},
      {&landscape, 700, 1000, host::loadMemoryNeed(1536, 1024, false, host::ImageFormat::Png)},  // either way round
      {&portrait, 700, 1000, host::loadMemoryNeed(1024, 1536, false, host::ImageFormat::Png)},
      {&portrait, 192, 128, host::loadMemoryNeed(128, 192, false, host::ImageFormat::Png)},
      {&landscape, 20000, 20000, host::loadMemoryNeed(6144, 4096, false, host::ImageFormat::Png)},  // beyond every level
      {nullptr, 192, 128, host::loadMemoryNeed(4096, 6144, false, host::ImageFormat::Png)},         // no levels known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(host::sizedLoadMemoryNeed(c.info, c.width, c.height, false, host::ImageFormat::Png), c.need);
  }
}

TEST(MemoryBudget, LoadsRunWhileTheirMemoryFitsAndAllOfThemRun) {
  struct Case {
    std::uint64_t budget;
    std::uint64_t need;
    std::uint64_t mostInFlight;
  } cases[] = {
      {250, 100, 200},   // two at once
      {1000, 100, 800},  // as many as there are threads
      {50, 100, 100},    // larger than the budget: one at a time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    MemoryBudget budget(c.budget);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        MemoryBudget::Admission admission(budget, c.need, [] { return false; });
        EXPECT_TRUE(admission.admitted());
        EXPECT_LE(budget.inFlight(), std::max(c.budget, c.need));
        // Held until a second load runs beside it, where the budget has room
        // for two, so that a loaded machine cannot hide that they may.
        if (c.mostInFlight > c.need) {
          testsupport::waitUntil([&] { return budget.mostInFlight() > c.need; });
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ++done;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(done.load(), 8);
    EXPECT_LE(budget.mostInFlight(), c.mostInFlight);
    if (c.mostInFlight > c.need) {
      EXPECT_GT(budget.mostInFlight(), c.need) << "loads that fit run side by side";
    }
    EXPECT_EQ(budget.inFlight(), 0u);
  }
}

TEST(MemoryBudget, LoadsAreAdmittedInTheOrderTheyAsk) {
  // A large load asking early is not passed by a small one asking after it,
  // though the small one would fit.
  MemoryBudget budget(100);
  auto first = std::make_unique<MemoryBudget::Admission>(budget, 60, [] { return false; });
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (std::uint64_t need : {80u, 10u}) {
    threads.emplace_back([&, need] {
      MemoryBudget::Admission admission(budget, need, [] { return false; });
      ++admitted;
      // Held until the other one is in as well: the small one fits beside the
      // large one once the first has gone.
      EXPECT_TRUE(testsupport::waitUntil([&] { return admitted.load() == 2; })) << need;
    });
    std::uint64_t asked = threads.size() + 1;
    EXPECT_TRUE(testsupport::waitUntil([&] { return budget.asked() == asked; })) << "each load asks before the next starts";
  }
  EXPECT_EQ(admitted.load(), 0);
  EXPECT_EQ(budget.inFlight(), 60u);
  first.reset();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted.load(), 2);
  EXPECT_EQ(budget.mostInFlight(), 90u) << "the large one and then the small one beside it";
}

TEST(MemoryBudget, AWaitGivenUpLetsTheNextOnesIn) {
  MemoryBudget budget(100);
  auto holder = std::make_unique<MemoryBudget::Admission>(budget, 100, [] { return false; });
  std::atomic<bool> stop{false};
  std::atomic<int> admitted{0};
  std::atomic<int> gaveUp{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      // The first two stop waiting when told; the last two wait on.
      auto stopWaiting = [&, i] { return i < 2 && stop.load(); };
      MemoryBudget::Admission admission(budget, 100, stopWaiting);
      (admission.admitted() ? admitted : gaveUp)++;
    });
    std::uint64_t asked = threads.size() + 1;
    EXPECT_TRUE(testsupport::waitUntil([&] { return budget.asked() == asked; }));
  }
  stop = true;
  EXPECT_TRUE(testsupport::waitUntil([&] { return gaveUp.load() == 2; }));
  EXPECT_EQ(gaveUp.load(), 2);
  EXPECT_EQ(admitted.load(), 0) << "the budget is still held";
  holder.reset();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted.load(), 2);
  EXPECT_EQ(budget.inFlight(), 0u);
}

TEST(MemoryBudget, UnderALimitLoadsRunBesideOthersOnlyWhileTheProcessCanMapThem) {
  // The budget has room for three; what the process can still map decides.
  std::atomic<std::uint64_t> mappable{250};
  MemoryBudget budget(300, [&] { return mappable.load(); });
  auto first = std::make_unique<MemoryBudget::Admission>(budget, 100, [] { return false; });
  EXPECT_TRUE(first->admitted()) << "a load with nothing in flight runs, whatever can be mapped";
  auto second = std::make_unique<MemoryBudget::Admission>(budget, 100, [] { return false; });
  EXPECT_TRUE(second->admitted()) << "both fit in what can be mapped";
  // The first two have mapped part of theirs meanwhile.
  mappable = 150;
  std::atomic<bool> thirdAdmitted{false};
  std::atomic<int> gaveBack{0};
  std::thread third([&] {
    MemoryBudget::Admission admission(budget, 100, [] { return false; }, [&] { ++gaveBack; });
    thirdAdmitted = admission.admitted();
  });
  EXPECT_TRUE(testsupport::waitUntil([&] { return gaveBack.load() == 1; })) << "the waiting load gave back what it kept";
  EXPECT_FALSE(thirdAdmitted.load()) << "300 in flight would not fit in what the process can map";
  first.reset();
  // 200 in flight still exceed 150 that can be mapped: it waits for the second too.
  EXPECT_FALSE(thirdAdmitted.load());
  mappable = 250;
  third.join();
  EXPECT_TRUE(thirdAdmitted.load());
  EXPECT_EQ(gaveBack.load(), 1) << "given back once, before the first wait";
  EXPECT_EQ(budget.mostInFlight(), 200u);
}

TEST(MemoryBudget, ALoadStartsBesideOthersOnlyWhileTheMachineHasItsMemoryFree) {
  std::atomic<std::uint64_t> memoryFree{50};
  MemoryBudget budget(1000, {}, [&] { return memoryFree.load(); });
  MemoryBudget::Admission first(budget, 100, [] { return false; });
  EXPECT_TRUE(first.admitted()) << "alone it runs, whatever is free";
  std::atomic<bool> secondAdmitted{false};
  std::thread second([&] {
    MemoryBudget::Admission admission(budget, 100, [] { return false; });
    secondAdmitted = admission.admitted();
  });
  EXPECT_TRUE(testsupport::waitUntil([&] { return budget.asked() == 2; }));
  EXPECT_FALSE(secondAdmitted.load()) << "100 does not fit in the 50 free";
  memoryFree = 100;
  second.join();
  EXPECT_TRUE(secondAdmitted.load());
  EXPECT_EQ(budget.mostInFlight(), 200u) << "the pages in flight are not counted twice";
}

TEST(MemoryBudget, ThisProcessGetsWhatItsAddressSpaceCanHold) {
  std::uint64_t budget = MemoryBudget::forThisProcess(64)->bytes();
  EXPECT_GE(budget, 512 * MiB);
  if (sizeof(void*) == 4) {
    EXPECT_LE(budget, 2304 * MiB) << "a 32-bit process has at most 4 GiB";
  } else {
    EXPECT_GT(budget, 4096 * MiB) << "a 64-bit process is not held to a 32-bit one's space";
  }
}

}  // namespace
