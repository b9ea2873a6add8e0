#include "pcd/plane_reader.h"

#include "stream/mem_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Image data of a w x h level whose every sample names its place: luminance
// (x + 3y) & 0xFF, chroma1 (x + 5y + 1), chroma2 (x + 7y + 2) on the
// half-size grid.
std::uint8_t lumaAt(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 3 * y); }
std::uint8_t chroma1At(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 5 * y + 1); }
std::uint8_t chroma2At(std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(x + 7 * y + 2); }

std::vector<std::uint8_t> imageData(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t k = 0; k < h / 2; ++k) {
    for (std::uint32_t row : {2 * k, 2 * k + 1})
      for (std::uint32_t x = 0; x < w; ++x) bytes.push_back(lumaAt(x, row));
    for (std::uint32_t x = 0; x < w / 2; ++x) bytes.push_back(chroma1At(x, k));
    for (std::uint32_t x = 0; x < w / 2; ++x) bytes.push_back(chroma2At(x, k));
  }
  return bytes;
}

struct PlaneSet {
  std::vector<std::uint8_t> luma, chroma1, chroma2;
  explicit PlaneSet(std::size_t size) : luma(size + 1, 0xEE), chroma1(size + 1, 0xEE), chroma2(size + 1, 0xEE) {}
};

struct ProgressLog {
  static std::vector<std::int32_t> currents;
  static std::int32_t cancelAtCurrent;
  static std::uint8_t KELP_CDECL record(kelp::ProgressInfo* info) {
    currents.push_back(info->current);
    return info->current == cancelAtCurrent ? 0 : 1;
  }
};
std::vector<std::int32_t> ProgressLog::currents;
std::int32_t ProgressLog::cancelAtCurrent = 0;

kelp::ResultCode read(std::vector<std::uint8_t> bytes, std::uint32_t level, PlaneSet& planes, std::uint32_t width,
                      std::uint32_t height, std::uint32_t interval = 0, std::int32_t cancelAt = 0) {
  VMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  kelp::ProgressInfo info(height, 0, "loading...");
  ProgressLog::currents.clear();
  ProgressLog::cancelAtCurrent = cancelAt;
  const kelp::ProgressReporter progress{&ProgressLog::record, &info, interval};
  return pcd::readPlanes(stream, level, planes.luma.data(), planes.chroma1.data(), planes.chroma2.data(), width,
                         height, progress);
}

// Whether the first `rows` luminance rows of width w (and their chroma rows)
// hold the named samples at stride W.
::testing::AssertionResult holdsPicture(const PlaneSet& planes, std::uint32_t w, std::uint32_t W, std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (planes.luma[y * W + x] != lumaAt(x, y))
        return ::testing::AssertionFailure() << "luma " << x << "," << y;
  for (std::uint32_t y = 0; y < rows / 2; ++y)
    for (std::uint32_t x = 0; x < w / 2; ++x)
      if (planes.chroma1[y * W + x] != chroma1At(x, y) || planes.chroma2[y * W + x] != chroma2At(x, y))
        return ::testing::AssertionFailure() << "chroma " << x << "," << y;
  return ::testing::AssertionSuccess();
}

TEST(ReadPlanes, LevelsUpToBaseFillThePlanesAtTheirOwnWidth) {
  struct Case {
    std::uint32_t level, w, h;
  };
  for (const Case& c : {Case{0, 96, 64}, Case{1, 192, 128}, Case{2, 384, 256}, Case{3, 768, 512}}) {
    PlaneSet planes(c.w * c.h);
    EXPECT_EQ(read(imageData(c.w, c.h), c.level, planes, c.w, c.h), kelp::RCOK) << c.level;
    EXPECT_TRUE(holdsPicture(planes, c.w, c.w, c.h)) << c.level;
    // Chroma fills only its top half-size corner; the byte beyond W x H is never touched.
    EXPECT_EQ(planes.chroma1[c.w * c.h / 2], 0xEE);
    EXPECT_EQ(planes.luma.back(), 0xEE);
  }
}

TEST(ReadPlanes, HigherLevelsReadTheBasePictureAtTheFinalStride) {
  const std::uint32_t W = 1536, H = 1024;
  PlaneSet planes(W * H);
  EXPECT_EQ(read(imageData(768, 512), 4, planes, W, H), kelp::RCOK);
  EXPECT_TRUE(holdsPicture(planes, 768, W, 512));
  EXPECT_EQ(planes.luma[768], 0xEE);          // right of the Base picture in row 0
  EXPECT_EQ(planes.luma[512 * W], 0xEE);      // below it
  EXPECT_EQ(planes.chroma1[384], 0xEE);
}

TEST(ReadPlanes, ReportsEveryIntervalOfRowsAndStopsOnCancel) {
  const std::uint32_t w = 192, h = 128;
  {
    PlaneSet planes(w * h);
    EXPECT_EQ(read(imageData(w, h), 1, planes, w, h, 16), kelp::RCOK);
    EXPECT_EQ(ProgressLog::currents, (std::vector<std::int32_t>{1, 17, 33, 49, 65, 81, 97, 113}));
  }
  {
    // An odd interval reports only every other multiple: the row counter is even.
    PlaneSet planes(w * h);
    EXPECT_EQ(read(imageData(w, h), 1, planes, w, h, 25), kelp::RCOK);
    EXPECT_EQ(ProgressLog::currents, (std::vector<std::int32_t>{1, 51, 101}));
  }
  {
    PlaneSet planes(w * h);
    EXPECT_EQ(read(imageData(w, h), 1, planes, w, h, 16, 17), kelp::USRA);
    EXPECT_EQ(ProgressLog::currents, (std::vector<std::int32_t>{1, 17}));
    EXPECT_TRUE(holdsPicture(planes, w, w, 16));  // rows 0 to 15 were read
    EXPECT_EQ(planes.luma[16 * w], 0xEE);            // row 16 was not
  }
  {
    PlaneSet planes(w * h);
    EXPECT_EQ(read(imageData(w, h), 1, planes, w, h, 0), kelp::RCOK);
    EXPECT_TRUE(ProgressLog::currents.empty());
  }
}

TEST(ReadPlanes, DataThatEndsEarlyIsBadEvenWhenCancelled) {
  const std::uint32_t w = 192, h = 128;
  std::vector<std::uint8_t> cut = imageData(w, h);
  cut.resize(cut.size() / 2);
  {
    PlaneSet planes(w * h);
    EXPECT_EQ(read(cut, 1, planes, w, h, 16), kelp::BADI);
    EXPECT_EQ(ProgressLog::currents.size(), 8u);  // every row pair was still attempted
    EXPECT_TRUE(holdsPicture(planes, w, w, 64));
  }
  {
    // Cancelled after the data ran out: still a bad picture.
    PlaneSet planes(w * h);
    EXPECT_EQ(read(cut, 1, planes, w, h, 16, 97), kelp::BADI);
  }
  {
    // Cancelled while data was still there: the reading never reached the cut.
    PlaneSet planes(w * h);
    EXPECT_EQ(read(cut, 1, planes, w, h, 16, 33), kelp::USRA);
  }
}

}  // namespace
