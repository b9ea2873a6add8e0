#include "plugin/level_choice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <utility>

namespace {

// A record as the probe leaves it for a file holding levels up to `highest`,
// turned when `portrait`.
void makeProbed(glib::PCDInfo& info, int highest, bool portrait) {
  for (int level = highest + 1; level < glib::PCDInfo::resolutionCount; ++level) info.resolutions[level].available = 0;
  if (portrait)
    for (glib::ResolutionEntry& entry : info.resolutions) std::swap(entry.width, entry.height);
}

kelp::SizeRequest request(std::int32_t width, std::int32_t height) {
  kelp::SizeRequest r{};
  r.width = width;
  r.height = height;
  return r;
}

TEST(RequestedLevel, NullRequestGivesBaseAndWritesNothing) {
  glib::PCDInfo info;
  EXPECT_EQ(kelp::chooseRequestedLevel(info, nullptr), 3u);
}

TEST(RequestedLevel, TakesTheFirstAvailableEntryThatCoversTheRequest) {
  struct Case {
    int highest;
    bool portrait;
    std::int32_t width, height;
    std::uint32_t level;
    std::int32_t writtenWidth, writtenHeight;
  };
  const Case cases[] = {
      {3, false, 0, 0, 3, 768, 512},  // nothing asked for
      {3, true, 0, 0, 3, 512, 768},
      {6, false, -1, -100, 3, 768, 512},
      {6, false, INT_MIN, 0, 3, 768, 512},
      {3, false, 100, 100, 1, 192, 128},
      {3, false, 0, 200, 2, 384, 256},  // one side asked for is enough to scan
      {3, false, -7, 129, 2, 384, 256},
      {3, true, 150, 150, 2, 256, 384},
      {3, false, 192, 128, 1, 192, 128},  // equal sizes qualify
      {3, false, 193, 128, 2, 384, 256},
      {3, false, 96, 64, 1, 192, 128},  // level 0 is never available
      {3, false, 1000, 700, 3, 1000, 700},  // nothing covers it: Base, request kept
      {4, false, 1000, 700, 4, 1536, 1024},
      {4, false, 1537, 1, 3, 1537, 1},
      {6, false, 1537, 1, 5, 3072, 2048},
      {6, false, 6144, 4096, 6, 6144, 4096},
      {6, true, 6144, 4096, 3, 6144, 4096},  // turned: 4096 x 6144 is not wide enough
      {6, false, INT_MAX, 1, 3, INT_MAX, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "up to level " << c.highest << (c.portrait ? " portrait" : "") << ", request "
                                      << c.width << " x " << c.height);
    glib::PCDInfo info;
    makeProbed(info, c.highest, c.portrait);
    kelp::SizeRequest r = request(c.width, c.height);
    EXPECT_EQ(kelp::chooseRequestedLevel(info, &r), c.level);
    EXPECT_EQ(r.width, c.writtenWidth);
    EXPECT_EQ(r.height, c.writtenHeight);
  }
}

TEST(ThumbnailLevel, NearestInBothDirectionsLargerWinsATie) {
  struct Case {
    bool hasThumbSize;
    std::int32_t width, height;
    std::uint32_t level;
  };
  const Case cases[] = {
      {false, 6144, 4096, 1},  // no thumbnail size: Base/16
      {true, 160, 120, 1},
      {true, 300, 200, 2},
      {true, 288, 192, 2},  // levels 1 and 2 both at 96 and 64: the larger
      {true, 600, 200, 2},  // Base nearer in width but farther in height
      {true, 1000, 1000, 3},
      {true, 2000, 1400, 4},
      {true, 0, 0, 1},
      {true, -500, -500, 1},
      {true, 6144, 4096, 6},
      {true, 100000, 100000, 6},
      {true, 4608, 3072, 6},  // midway between 16Base and 64Base: the larger
      {true, 128, 192, 1},    // a portrait size is compared with landscape sizes
      {true, 96, 64, 1},      // level 0 is never a thumbnail
      {true, INT_MAX, INT_MAX, 6},
      {true, INT_MIN, INT_MIN, 1},  // every distance beyond the start value
      {true, INT_MIN, 4096, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.hasThumbSize ? "" : "no ") << "thumbnail " << c.width << " x " << c.height);
    kelp::LoadContext context{};
    context.hasThumbSize = c.hasThumbSize ? 1 : 0;
    context.thumbWidth = c.width;
    context.thumbHeight = c.height;
    EXPECT_EQ(kelp::chooseThumbnailLevel(context), c.level);
  }
}

}  // namespace
