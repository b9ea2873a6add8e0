// How long a residual pass takes to reject a section that never ends, which
// it reads up to the longest section its picture can have
// (pcd::longestSectionBlocks) before it answers BADI: one row of surplus
// codes (as a disc whose section runs into zeros gives), filler without a
// sync pattern, one bits, and sync patterns whose rows hold nothing that
// decodes. The good passes of residualPass (stage_bench) are the yardstick.
#include "pcd/residual_decoder.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

enum Ending { surplusCodes, filler, oneBits, emptySyncs, endingCount };
const char* const endingNames[endingCount] = {"surplus codes", "filler", "one bits", "empty syncs"};

// Three tables of one entry each (a 1-bit code 0), then, for surplus codes,
// a sync pattern and a luminance row header; the ending repeated past the
// pass's limit.
Bytes endlessSection(Ending ending, std::uint32_t width, std::uint32_t passRows) {
  Bytes section;
  for (int t = 0; t < 3; ++t) section.insert(section.end(), {0x00, 0x00, 0x00, 0x00, 0x01});
  if (ending == surplusCodes) section.insert(section.end(), {0xFF, 0xFF, 0xFE, 0x00, 0x00});
  static const Bytes patterns[endingCount] = {{0x00}, {0x00}, {0xFF}, {0xFF, 0xFF, 0xFE, 0x3F}};
  const Bytes& pattern = patterns[ending];
  const std::size_t length = (std::size_t{pcd::longestSectionBlocks(width, passRows)} + 8) * 2048;
  while (section.size() < length) section.insert(section.end(), pattern.begin(), pattern.end());
  return section;
}

// Arguments: the ending, rows of the pass (1024: 4Base in a 1536-wide decode,
// 2048: 16Base in a 3072-wide one).
void endlessSectionPass(benchmark::State& state) {
  const auto ending = static_cast<Ending>(state.range(0));
  const auto passRows = static_cast<std::uint32_t>(state.range(1));
  const std::uint32_t width = passRows == 1024 ? 1536 : 3072;
  const Bytes section = endlessSection(ending, width, passRows);
  std::vector<std::uint8_t> luma(std::size_t{width} * passRows + 1, 128), chroma1(luma), chroma2(luma);
  const kelp::ProgressReporter noProgress{nullptr, nullptr, 0};
  for (auto _ : state) {
    VMemStream stream(section.data(), static_cast<std::uint32_t>(section.size()));
    if (pcd::decodeResiduals(stream, width, passRows, luma.data(), chroma1.data(), chroma2.data(), noProgress) !=
        kelp::BADI)
      state.SkipWithError("an endless section was not rejected");
    benchmark::ClobberMemory();
  }
  state.SetLabel(endingNames[ending]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * pcd::longestSectionBlocks(width, passRows) *
                          2048);
}

}  // namespace

BENCHMARK(endlessSectionPass)
    ->ArgNames({"ending", "rows"})
    ->ArgsProduct({{surplusCodes, filler, oneBits, emptySyncs}, {1024, 2048}})
    ->Unit(benchmark::kMillisecond);
