// Whole loads: LoadImageData from memory at each level 1 to 6, 24 and 32 bits,
// upright and turned, bitmap allocation included (one thread).
#include "bench/bench_pictures.h"

#include <benchmark/benchmark.h>

namespace {

// Arguments: level, bits per pixel, turned (0 or 1).
void loadImageData(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const bool wants32Bit = state.range(1) == 32;
  const bool turned = state.range(2) != 0;
  bench::MemoryHost host(bench::pictureFile(turned ? 1 : 0), wants32Bit);
  for (auto _ : state) host.load(state, level, turned);
  bench::countPixels(state, double(bench::levelWidth(level)) * bench::levelHeight(level));
}

}  // namespace

BENCHMARK(loadImageData)
    ->ArgNames({"level", "bpp", "turned"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {24, 32}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
