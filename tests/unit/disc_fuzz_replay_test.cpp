// Every seed and regression input of the disc-image fuzz target, replayed
// through the target's own body on every test run, and the writer's discs cut
// at many lengths and with runs of bytes overwritten.
#include "fuzz/disc_target/disc_image_target.h"
#include "tests/support/fuzz_inputs.h"
#include "tools/disc_writer/disc_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(DiscFuzzReplay, EveryCorpusInputEndsWithoutAFault) {
  const std::vector<fs::path> inputs = testsupport::fuzzInputsOf(KELP_FUZZ_DIR, "disc_image");
  EXPECT_GE(inputs.size(), 8u);
  for (const fs::path& path : inputs) {
    Bytes input = testsupport::fileBytes(path);
    EXPECT_EQ(kelp::fuzz::runDiscImage(input.data(), input.size()), "") << path;
  }
}

TEST(DiscFuzzReplay, CutAndOverwrittenImagesEndWithoutAFault) {
  discwriter::Disc disc = discwriter::writeDisc({{"PHOTO_CD/IMAGES/IMG0001.PCD", Bytes(9000, 1), 0},
                                                 {"PHOTO_CD/IMAGES/IMG0002.PCD", Bytes(3000, 2), 0}});
  discwriter::appendSession(disc, {{"PHOTO_CD/IMAGES/IMG0003.PCD", Bytes(5000, 3), 0}});
  Bytes raw = discwriter::wrapSession(disc, 0, discwriter::SectorFormat::rawMode2Form1);
  // The step of 997 is prime and shares no factor with the 2352-byte sector, so successive cuts
  // fall at different places within a sector. The first cut, at 0, is an empty image.
  for (std::size_t cut = 0; cut < raw.size(); cut += 997) {
    Bytes input = kelp::fuzz::encodeDiscInput("", Bytes(raw.begin(), raw.begin() + cut));
    EXPECT_EQ(kelp::fuzz::runDiscImage(input.data(), input.size()), "") << "cut at " << cut;
  }
  // Runs start in sectors 16 to 29, past the sixteen sectors ISO 9660 leaves to the system.
  for (std::size_t at = 16 * 2048; at < 30 * 2048; at += 61) {
    // Each pass damages a fresh copy of the first session only, so runs never add up.
    Bytes damaged(disc.sectors.begin(), disc.sectors.begin() + disc.sessions[0].end * 2048);
    for (std::size_t i = at; i < at + 8 && i < damaged.size(); ++i) damaged[i] = 0xFF;
    Bytes input = kelp::fuzz::encodeDiscInput("", damaged);
    EXPECT_EQ(kelp::fuzz::runDiscImage(input.data(), input.size()), "") << "overwritten at " << at;
  }
}

}  // namespace
