// Whole loads: LoadImageData from memory at each level 1 to 6, 24 and 32 bits,
// upright and turned, bitmap allocation included (one thread). The same with
// a host that reuses its bitmap, and the 16Base load of every writer pattern.
#include "bench/bench_pictures.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Arguments: level, bits per pixel, turned (0 or 1), and whether the host
// reuses its bitmap (0 or 1).
void loadImageData(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const bool wants32Bit = state.range(1) == 32;
  const bool turned = state.range(2) != 0;
  bench::MemoryHost host(bench::pictureFile(turned ? 1 : 0), wants32Bit, state.range(3) != 0);
  for (auto _ : state) host.load(state, level, turned);
  bench::countPixels(state, double(bench::levelWidth(level)) * bench::levelHeight(level));
}

// Arguments: pattern; 16Base, 24 bits, upright, fresh bitmaps.
void loadSixteenBase(benchmark::State& state) {
  const auto pattern = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& file = bench::pictureFile(0, pattern);
  state.SetLabel(std::string(bench::patternName(pattern)) + ", " + std::to_string(file.size() / 1024) + " KB");
  bench::MemoryHost host(file, false);
  for (auto _ : state) host.load(state, 5, false);
  bench::countPixels(state, 3072.0 * 2048);
}

}  // namespace

BENCHMARK(loadImageData)
    ->ArgNames({"level", "bpp", "turned", "reuse"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {24, 32}, {0, 1}, {0}})
    ->ArgsProduct({{5, 6}, {24, 32}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(loadSixteenBase)->ArgName("pattern")->DenseRange(0, bench::patternCount - 1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
