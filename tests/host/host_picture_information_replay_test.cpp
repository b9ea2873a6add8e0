// The information reader's fuzz target (fuzz/host_target), run on every test
// run over its seeds and regression inputs, and over sectors whose every
// free byte is one value, in either character set, with and without a scene
// balance block whose copyright names a file: each must keep the reader's
// promises (valid UTF-8 with no control character, trimmed, the same fields
// however the sector is reached).
#include "fuzz/host_target/picture_information_target.h"
#include "tests/support/fuzz_inputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(PictureInformationReplay, EveryCorpusInputKeepsTheReadersPromises) {
  const std::vector<fs::path> inputs = testsupport::fuzzInputsOf(KELP_FUZZ_DIR, "picture_information");
  EXPECT_GE(inputs.size(), 4u);
  for (const fs::path& path : inputs) {
    Bytes input = testsupport::fileBytes(path);
    EXPECT_EQ(kelp::fuzz::runPictureInformation(input.data(), input.size()), "") << path;
  }
}

// Offsets in the sector, as a picture file holds it from byte 2048.
constexpr std::size_t characterSetAt = 132;
constexpr std::size_t sceneBalanceMarkAt = 225;
constexpr std::size_t copyrightStatusAt = 331;
constexpr std::uint8_t latin1 = 4;

TEST(PictureInformationReplay, EveryByteInEveryFieldKeepsTheReadersPromises) {
  struct Case {
    const char* name;
    std::uint8_t characterSet;
    bool restrictedCopyright;  // the scene balance block, whose copyright names a file
  } cases[] = {
      {"ASCII header", 0, false},
      {"Latin-1 header", latin1, false},
      {"ASCII header naming a copyright file", 0, true},
      {"Latin-1 header naming a copyright file", latin1, true},
  };
  for (const Case& c : cases) {
    for (unsigned value = 0; value < 256; ++value) {
      Bytes sector(2048, static_cast<std::uint8_t>(value));
      std::memcpy(sector.data(), "PCD_IPI", 7);
      sector[characterSetAt] = c.characterSet;
      if (c.restrictedCopyright) {
        std::memcpy(&sector[sceneBalanceMarkAt], "SBA", 3);
        sector[copyrightStatusAt] = 1;
      }
      EXPECT_EQ(kelp::fuzz::runPictureInformation(sector.data(), sector.size()), "") << c.name << ", byte " << value;
    }
  }
}

}  // namespace
