// The decode job under the run's memory budget: what it admits before it reads
// a picture into memory and before its loads, what it gives back while it
// waits, and when it does its work once more alone.
#include "host/pipeline/decode_job.h"
#include "host/plugin/plugin_library.h"
#include "tests/support/hang_guard.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using host::DecodeJob;
using host::JobMemory;
using host::MemoryBudget;
using host::WorkEnd;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
constexpr std::uint64_t budgetBytes = 100 * MiB;
constexpr std::uint64_t loadNeed = 10 * MiB;

class DecodeJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    plugin = host::PluginLibrary::open(host::defaultPluginPath(), error);
    ASSERT_TRUE(plugin) << error;
    recogniser = host::PictureRecogniser::forPlugin(*plugin, error);
    ASSERT_TRUE(recogniser) << error;
  }

  // A picture read into memory as a disc's picture is, its size known
  // beforehand; each read is counted, and the budget's memory in flight at
  // the time of each read is kept.
  host::PictureSource memorySource() {
    host::PictureSource source;
    source.name = "IMG0001.PCD";
    source.readSize = picture.size();
    source.readBytes = [this](std::vector<std::uint8_t>& bytes, std::string&) {
      inFlightAtRead.push_back(budget.inFlight());
      bytes = picture;
      return true;
    };
    return source;
  }

  std::unique_ptr<host::PluginLibrary> plugin;
  std::optional<host::PictureRecogniser> recogniser;
  const std::vector<std::uint8_t> picture =
      pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::flat, 768, 512));
  std::vector<std::uint64_t> inFlightAtRead;
  MemoryBudget budget{budgetBytes};
  const host::PictureSource inMemory = memorySource();
};

TEST_F(DecodeJobTest, WorkThatFindsNoMemoryBesideOthersIsDoneOnceMoreAloneWithTheWholeBudget) {
  struct Try {
    bool lastTry;
    std::uint64_t admitted;  // the budget's memory in flight while it runs
  };
  struct Case {
    const char* name;
    bool budget;
    bool othersMayRun;
    WorkEnd firstEnd;
    std::vector<Try> tries;
  } cases[] = {
      {"finished beside others", true, true, WorkEnd::Finished, {{false, loadNeed}}},
      {"out of memory beside others", true, true, WorkEnd::OutOfMemory, {{false, loadNeed}, {true, budgetBytes}}},
      {"out of memory with no others", true, false, WorkEnd::OutOfMemory, {{true, loadNeed}}},
      {"without a budget", false, true, WorkEnd::OutOfMemory, {{true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const host::PictureSource source = host::PictureSource::file("unused.pcd");
    DecodeJob job(*plugin, *recogniser, source, JobMemory{c.budget ? &budget : nullptr, c.othersMayRun});
    std::vector<Try> tries;
    const bool ran = job.whileAdmitted(loadNeed, [&](bool lastTry) {
      tries.push_back({lastTry, budget.inFlight()});
      return tries.size() == 1 ? c.firstEnd : WorkEnd::Finished;
    });
    EXPECT_TRUE(ran);
    ASSERT_EQ(tries.size(), c.tries.size());
    for (std::size_t i = 0; i < tries.size(); ++i) {
      EXPECT_EQ(tries[i].lastTry, c.tries[i].lastTry) << "try " << i;
      EXPECT_EQ(tries[i].admitted, c.tries[i].admitted) << "try " << i;
    }
    EXPECT_EQ(budget.inFlight(), 0u) << "every admission is given back";
  }
}

TEST_F(DecodeJobTest, APictureReadIntoMemoryIsAdmittedBeforeItIsReadAndCountedOnceWithItsLoad) {
  DecodeJob job(*plugin, *recogniser, inMemory, JobMemory{&budget, true});
  ASSERT_TRUE(job.recognise()) << job.problem().text;
  ASSERT_EQ(inFlightAtRead.size(), 1u);
  EXPECT_EQ(inFlightAtRead[0], picture.size()) << "its bytes were admitted before they were read";
  EXPECT_EQ(budget.inFlight(), picture.size()) << "and stay admitted until its load's admission";
  std::uint64_t admitted = 0;
  job.whileAdmitted(loadNeed, [&](bool) {
    admitted = budget.inFlight();
    return WorkEnd::Finished;
  });
  EXPECT_EQ(admitted, loadNeed + picture.size());
  EXPECT_EQ(inFlightAtRead.size(), 1u) << "a load admitted at once reads nothing again";
  EXPECT_EQ(budget.inFlight(), 0u) << "nothing stays admitted after the load";
}

TEST_F(DecodeJobTest, AJobThatWaitsForMemoryHoldsNoBytesMeanwhileAndReadsThemAgainOnceAdmitted) {
  DecodeJob job(*plugin, *recogniser, inMemory, JobMemory{&budget, true});
  ASSERT_TRUE(job.recognise()) << job.problem().text;
  ASSERT_EQ(job.input().bytesHeld(), picture.size());
  // Another load holds all the rest: the job's load has to wait.
  auto other = std::make_unique<MemoryBudget::Admission>(budget, budgetBytes - picture.size(), [] { return false; });
  ASSERT_TRUE(other->admitted());
  std::size_t heldWhileWorking = 0;
  std::thread worker([&] {
    job.whileAdmitted(loadNeed, [&](bool) {
      heldWhileWorking = job.input().bytesHeld();
      return WorkEnd::Finished;
    });
  });
  // The reading, the other load and the job's load have asked; the job gave
  // its bytes back before it began to wait, under the budget's lock.
  EXPECT_TRUE(testsupport::waitUntil([&] { return budget.asked() == 3; }));
  EXPECT_EQ(job.input().bytesHeld(), 0u);
  other.reset();
  worker.join();
  EXPECT_EQ(heldWhileWorking, picture.size()) << "read again once admitted";
  EXPECT_EQ(inFlightAtRead.size(), 2u);
}

}  // namespace
