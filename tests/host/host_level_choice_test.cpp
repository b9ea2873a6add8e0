// The host's level choice by a table: pictures that hold Base, 4Base or
// 16Base as their largest level, upright or turned, and what each wish
// chooses and how it is asked of the plug-in, without loading anything.
#include "host/pipeline/level_choice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using host::LoadRequest;
using host::Resolution;

// What GetFileInfo reports of a picture whose largest stored level is
// `largest` (3 Base, 4 4Base, 5 16Base); 64Base comes with 16Base.
host::FileInfo pictureHolding(int largest, bool portrait) {
  // The longer side of each level, indexed by level number. Entry 0 is only a filler, since the
  // loop starts at 1.
  static const int widths[] = {0, 192, 384, 768, 1536, 3072, 6144};
  host::FileInfo info;
  for (int level = 1; level <= 6; ++level) {
    host::ResolutionLevel& entry = info.levels[static_cast<std::size_t>(level)];
    entry.level = level;
    // With `largest` 5, levels 1 to 6 are all available; with 4, levels 5 and 6 are not.
    entry.available = level <= largest || (level == 6 && largest == 5);
    // Sizes are filled in for levels the picture lacks too, so only `available` tells them apart.
    // A choice that ignored it would ask a Base picture for 1536x1024.
    entry.width = widths[level];
    entry.height = widths[level] * 2 / 3;
    if (portrait) std::swap(entry.width, entry.height);
  }
  // The picture's own size is that of level 6 when 16Base is held, yet the table expects the
  // Largest wish to choose level 5 there: level 6 has to be asked for by number.
  const host::ResolutionLevel& top = info.levels[static_cast<std::size_t>(largest == 5 ? 6 : largest)];
  info.width = top.width;
  info.height = top.height;
  return info;
}

TEST(HostLevelChoice, EachWishChoosesTheLevelAPictureHolds) {
  struct Case {
    int largest;
    bool portrait;
    host::ResolutionWish wish;
    int level;
    // True in two rows only: level 6 wished of a 4Base picture, and 1000x600 of a Base one. A
    // longest side of 1024 met by 768 leaves it false.
    bool smaller;
    LoadRequest::Kind kind;
    // For a Size request these are the chosen level's own sides, turned with the picture. A
    // Thumbnail request carries the wished 200x130 instead, although level 1 is 192x128.
    std::int32_t width, height;  // asked of the plug-in
  } cases[] = {
      {5, false, {Resolution::Largest, 0, 0, 0}, 5, false, LoadRequest::Kind::Size, 3072, 2048},
      {3, true, {Resolution::Largest, 0, 0, 0}, 3, false, LoadRequest::Kind::Size, 512, 768},
      {5, false, {Resolution::Level, 6, 0, 0}, 6, false, LoadRequest::Kind::Size, 6144, 4096},
      {4, false, {Resolution::Level, 6, 0, 0}, 4, true, LoadRequest::Kind::Size, 1536, 1024},
      {3, false, {Resolution::Level, 2, 0, 0}, 2, false, LoadRequest::Kind::Size, 384, 256},
      {5, false, {Resolution::Size, 0, 1000, 600}, 4, false, LoadRequest::Kind::Size, 1536, 1024},
      {5, true, {Resolution::Size, 0, 1000, 600}, 4, false, LoadRequest::Kind::Size, 1024, 1536},
      {5, true, {Resolution::Size, 0, 600, 1000}, 4, false, LoadRequest::Kind::Size, 1024, 1536},
      {3, false, {Resolution::Size, 0, 1000, 600}, 3, true, LoadRequest::Kind::Size, 768, 512},
      {5, false, {Resolution::Thumbnail, 0, 200, 130}, 1, false, LoadRequest::Kind::Thumbnail, 200, 130},
      {3, false, {Resolution::Thumbnail, 0, 1600, 1000}, 3, false, LoadRequest::Kind::Size, 768, 512},
      {5, false, {Resolution::LongestSide, 0, 128, 0}, 1, false, LoadRequest::Kind::Size, 192, 128},
      {5, false, {Resolution::LongestSide, 0, 300, 0}, 2, false, LoadRequest::Kind::Size, 384, 256},
      {5, true, {Resolution::LongestSide, 0, 300, 0}, 2, false, LoadRequest::Kind::Size, 256, 384},
      {3, false, {Resolution::LongestSide, 0, 1024, 0}, 3, false, LoadRequest::Kind::Size, 768, 512},
      {5, false, {Resolution::LongestSide, 0, 5000, 0}, 5, false, LoadRequest::Kind::Size, 3072, 2048},
  };
  for (const Case& c : cases) {
    // Failed expectations do not end the loop, so the trace tells which row they belong to.
    SCOPED_TRACE(testing::Message() << "largest " << c.largest << (c.portrait ? " portrait" : "") << ", wish "
                                    << static_cast<int>(c.wish.resolution) << " " << c.wish.level << " "
                                    << c.wish.width << "x" << c.wish.height);
    host::LevelChoice choice = host::chooseLevel(pictureHolding(c.largest, c.portrait), c.wish);
    EXPECT_EQ(choice.level, c.level);
    EXPECT_EQ(choice.smallerThanAsked, c.smaller);
    EXPECT_EQ(choice.request.kind, c.kind);
    EXPECT_EQ(choice.request.width, c.width);
    EXPECT_EQ(choice.request.height, c.height);
  }
}

}  // namespace
