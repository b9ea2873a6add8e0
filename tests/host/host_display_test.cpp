// The display's pure pieces: the plug-in's step texts read once into steps,
// and the lines about pictures let out in the pictures' order.
#include "host/core/load_phase.h"
#include "host/display/input_order.h"
#include "host/display/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::LoadPhase;

TEST(LoadPhase, ThePluginsTextsAreReadIntoStepsWithTheDisplaysNames) {
  struct Case {
    const char* text;
    LoadPhase phase;
    const char* label;
  };
  // The match is exact and minds the case: "Loading..." and "prepare" without its dots both fall
  // to Other, as do an empty text and a null pointer.
  const Case cases[] = {
      {"loading...", LoadPhase::Reading, "reading"},
      {"prepare...", LoadPhase::ConvertingColours, "converting colours"},
      {"Loading...", LoadPhase::Other, "working"},
      {"prepare", LoadPhase::Other, "working"},
      {"", LoadPhase::Other, "working"},
      {nullptr, LoadPhase::Other, "working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "(no text)" : c.text);
    EXPECT_EQ(host::loadPhaseNamed(c.text), c.phase);
    EXPECT_STREQ(host::phaseLabel(host::loadPhaseNamed(c.text)), c.label);
  }
  // No text in the cases above leads to Writing, so its label is checked directly.
  EXPECT_STREQ(host::phaseLabel(LoadPhase::Writing), "writing");
}

// Each step: a line about a picture, or (with no text) the picture's end,
// and the lines that come out at that step.
struct Step {
  // Counted from 1: a line for picture 1 comes out at once, while one for picture 2 waits until 1
  // is finished.
  std::size_t picture;
  std::string line;  // empty: the picture is finished
  std::vector<std::string> out;
};

// Keeps the texts and drops the stream each line is meant for, so the cases check order and timing
// but not the stream.
std::vector<std::string> texts(const std::vector<host::PictureLine>& lines) {
  std::vector<std::string> out;
  for (const host::PictureLine& line : lines) out.push_back(line.text);
  return out;
}

TEST(LinesInInputOrder, ALaterPicturesLinesWaitForEveryPictureBeforeIt) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    // Empty where the steps already let everything out; only the run that ends early leaves lines
    // behind.
    std::vector<std::string> left;  // what takeAll gives at the end
  };
  const Case cases[] = {
      {"one at a time: every line at once",
       {{1, "1a", {"1a"}}, {1, "1b", {"1b"}}, {1, "", {}}, {2, "2a", {"2a"}}, {2, "", {}}},
       {}},
      {"the second ends first", {{2, "2", {}}, {2, "", {}}, {1, "1", {"1"}}, {1, "", {"2"}}}, {}},
      {"three in work, the first the slowest",
       {{3, "3", {}}, {2, "2", {}}, {3, "", {}}, {1, "1", {"1"}}, {2, "", {}}, {1, "", {"2", "3"}}, {4, "4", {"4"}}},
       {}},
      {"the earliest in work prints as it goes once those before it end",
       {{2, "2a", {}}, {1, "", {"2a"}}, {2, "2b", {"2b"}}, {3, "3", {}}, {2, "", {"3"}}},
       {}},
      {"a line for a picture already let out goes out at once", {{1, "", {}}, {1, "1 late", {"1 late"}}}, {}},
      {"a line added after its picture ended waits for the pictures before it",
       {{3, "", {}}, {3, "3 late", {}}, {1, "", {}}, {2, "", {"3 late"}}},
       {}},
      {"a run that ends early lets out what is held, in order", {{3, "3", {}}, {2, "2", {}}, {3, "", {}}}, {"2", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::LinesInInputOrder order;
    for (const Step& step : c.steps) {
      // Both calls return the lines they release. With 1, 2 and 3 in work, finishing 3 and then 2
      // gives nothing while 1 is open; finishing 1 gives "2" and "3" together, and a line for 4
      // then passes straight through.
      std::vector<std::string> out =
          step.line.empty() ? texts(order.finish(step.picture)) : texts(order.add(step.picture, {stdout, step.line}));
      EXPECT_EQ(out, step.out) << "picture " << step.picture << " " << (step.line.empty() ? "finished" : step.line);
    }
    // Taken after the last step, so a line that was held and never released shows up here instead
    // of being lost.
    EXPECT_EQ(texts(order.takeAll()), c.left);
  }
}

TEST(RunSummary, CountsOfNoneAreLeftOutButForTheFirst) {
  struct Case {
    // Done is printed even at 0, the other three only above 0, in this fixed order: 11, 0, 1, 1
    // gives "11 extracted, 1 partial, 1 failed" with no mention of skipped.
    std::size_t done, skipped, partial, failed;
    // The word describes the first count alone and may be a phrase; the words for the other counts
    // do not change with it.
    const char* word;
    const char* line;
  };
  const Case cases[] = {
      {12, 3, 0, 1, "converted", "12 converted, 3 skipped (already there), 1 failed"},
      {12, 0, 0, 0, "converted", "12 converted"},
      {0, 0, 0, 0, "converted", "0 converted"},
      {0, 5, 0, 0, "extracted", "0 extracted, 5 skipped (already there)"},
      {11, 0, 1, 1, "extracted", "11 extracted, 1 partial, 1 failed"},
      {0, 0, 2, 0, "extracted", "0 extracted, 2 partial"},
      {4, 0, 0, 2, "on the contact sheet", "4 on the contact sheet, 2 failed"},
  };
  for (const Case& c : cases) {
    host::RunTally tally;
    tally.done = c.done;
    tally.skipped = c.skipped;
    tally.partial = c.partial;
    tally.failed = c.failed;
    EXPECT_EQ(host::summaryLine(tally, c.word), c.line);
  }
}

}  // namespace
