// The escaping's fuzz target (fuzz/host_target), run on every test run over
// its seeds and regression inputs, and over every byte and every character a
// terminal acts on, alone and inside a name: each must keep the rules
// (terminal text without controls and unchanged by a second escape, a
// repair that says what it changed, JSON that reads back as the repair).
#include "fuzz/host_target/text_escaping_target.h"
#include "fuzz/host_target/utf8_rules.h"
#include "tests/support/fuzz_inputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string escapingFault(const std::string& text) {
  return kelp::fuzz::runTextEscaping(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(TextEscapingReplay, EveryCorpusInputKeepsTheRules) {
  const std::vector<fs::path> inputs = testsupport::fuzzInputsOf(KELP_FUZZ_DIR, "text_escaping");
  EXPECT_GE(inputs.size(), 6u);
  for (const fs::path& path : inputs) {
    Bytes input = testsupport::fileBytes(path);
    EXPECT_EQ(kelp::fuzz::runTextEscaping(input.data(), input.size()), "") << path;
  }
}

TEST(TextEscapingReplay, EveryByteAndEveryControlKeepsTheRules) {
  std::vector<std::string> pieces;
  for (unsigned byte = 0; byte < 256; ++byte) pieces.push_back(std::string(1, static_cast<char>(byte)));
  for (std::uint32_t c = 0x80; c < 0xA0; ++c) pieces.push_back(kelp::fuzz::utf8Of(c));
  for (std::uint32_t c : {0x061Cu, 0x200Eu, 0x200Fu, 0x2028u, 0x2029u, 0x202Au, 0x202Bu, 0x202Cu, 0x202Du, 0x202Eu,
                          0x2066u, 0x2067u, 0x2068u, 0x2069u, 0xFFFDu})
    pieces.push_back(kelp::fuzz::utf8Of(c));
  for (const std::string& piece : pieces) {
    for (const std::string& text : {piece, "IMG" + piece + "0001.PCD", piece + piece.substr(0, 1)}) {
      EXPECT_EQ(escapingFault(text), "") << "bytes of " << testing::PrintToString(text);
    }
  }
}

}  // namespace
