// Files whose residual section never ends, however long the file: the first
// part of a writer-made 16Base picture up to its 4Base section, then a 4Base
// section of one table entry with a 1-bit code, a sync pattern and a row
// header, and zeros to the end of the file, 64 MB or nearly 2 GiB (made
// sparse at test time). The zeros are one row of surplus codes that never
// ends; every load must answer BADI once the pass has read the longest
// section a picture can have, from a file path as from memory, and the
// rejection must not take time in proportion to the file (its speed is
// measured by bench/rejection_bench.cpp; a hang here is ended by the test's
// time limit in CTest).
#include "tests/support/temp_file.h"
#include "tests/unit/robustness_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

using robustness::codeText;
using robustness::Outcome;
using Bytes = std::vector<std::uint8_t>;
using Call = kelp::fuzz::HostStandIn::Call;

// With one table, as a 4Base decode reads it; with three, as a 16Base or
// 64Base decode does (a 4Base decode passes over the other two as filler).
Bytes endlessRowFileStart(int tables) {
  const pcdwriter::EncodedPicture& picture = robustness::sixteenBasePicture();
  Bytes file(picture.file.begin(), picture.file.begin() + picture.fourBaseSection);
  // Each table: count byte 0 (one entry), length byte 0 (1 bit), code 0, delta 0.
  for (int t = 0; t < tables; ++t) file.insert(file.end(), {0x00, 0x00, 0x00, 0x00, 0x00});
  // The sync pattern and a row header: luminance row 0.
  file.insert(file.end(), {0xFF, 0xFF, 0xFE, 0x00, 0x00});
  return file;
}

struct Load {
  const char* name;
  Call call;
  kelp::fuzz::CallOptions options;
  const char* result;
};

// GetFileInfo reads the header and the size; the loads at 4Base, 16Base and
// 64Base all start with the 4Base pass, which is where the section never ends.
std::vector<Load> loads() {
  kelp::fuzz::CallOptions fourBase;
  fourBase.requestWidth = 1536;
  fourBase.requestHeight = 1024;
  return {
      {"GetFileInfo", Call::getFileInfoCall, robustness::thumbnailOf(5), "RCOK"},
      {"LoadImageData at 4Base", Call::loadImageDataCall, fourBase, "BADI"},
      {"LoadImageThumbnail at 16Base", Call::loadImageThumbnailCall, robustness::thumbnailOf(5), "BADI"},
      {"LoadImageThumbnail at 64Base", Call::loadImageThumbnailCall, robustness::thumbnailOf(6), "BADI"},
  };
}

template <typename Action>
double secondsOf(Action action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LongFiles, AnEndlessRowIsRejectedWhateverTheFileLength) {
  struct Length {
    const char* name;
    std::uint64_t bytes;
  } lengths[] = {
      {"64 MB", std::uint64_t{64} << 20},
      // The longest file a 32-bit file position reaches, in whole sectors.
      {"2 GiB less a sector", (std::uint64_t{1} << 31) - 2048},
  };
  kelp_test::TempFile scratch;
  for (int tables : {1, 3}) {
    const Bytes start = endlessRowFileStart(tables);
    for (const Length& length : lengths) {
      for (const Load& load : loads()) {
        Outcome outcome;
        const double seconds = secondsOf(
            [&] { outcome = robustness::callOnFile(start, length.bytes, scratch.path(), load.options, load.call); });
        const std::string what =
            std::string(load.name) + ", file of " + length.name + ", " + std::to_string(tables) + " tables";
        EXPECT_EQ(outcome.fault, "") << what;
        EXPECT_EQ(codeText(outcome.result), load.result) << what;
        EXPECT_FALSE(outcome.reachedBitmap) << what;
        std::cout << "[ time     ] " << what << ": " << codeText(outcome.result) << " in " << seconds << " s\n";
      }
    }
  }
}

TEST(LongFiles, AnEndlessRowInMemoryIsRejectedAsFromAFile) {
  for (int tables : {1, 3}) {
    Bytes file = endlessRowFileStart(tables);
    file.resize(std::size_t{64} << 20, 0x00);
    for (const Load& load : loads()) {
      Outcome outcome = robustness::callOnce(file, load.options, load.call);
      const std::string what = std::string(load.name) + ", " + std::to_string(tables) + " tables";
      EXPECT_EQ(outcome.fault, "") << what;
      EXPECT_EQ(codeText(outcome.result), load.result) << what;
    }
  }
}

}  // namespace
