// Every seed and regression input of the disc-image fuzz target, replayed
// through the target's own body on every test run, and the writer's discs cut
// at many lengths and with runs of bytes overwritten.
#include "fuzz/disc_target/disc_image_target.h"
#include "tools/disc_writer/disc_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

TEST(DiscFuzzReplay, EveryCorpusInputEndsWithoutAFault) {
  std::size_t replayed = 0;
  for (const char* folder : {"corpus/disc_image", "crashers/disc_image"}) {
    fs::path path = fs::path(KELP_FUZZ_DIR) / folder;
    std::error_code error;
    // A folder that is absent is passed over without failing the test, and the error_code form
    // keeps the query from throwing.
    if (!fs::is_directory(path, error)) continue;
    for (const auto& entry : fs::directory_iterator(path)) {
      std::ifstream file(entry.path(), std::ios::binary);
      Bytes input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(kelp::fuzz::runDiscImage(input.data(), input.size()), "") << entry.path();
      ++replayed;
    }
  }
  // With both folders skipped the loop would check nothing and still pass, so this floor is what
  // catches a wrong KELP_FUZZ_DIR.
  EXPECT_GE(replayed, 8u);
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
