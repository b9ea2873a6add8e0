// Whole loads: LoadImageData from memory at each level 1 to 6, 24 and 32 bits,
// upright and turned, bitmap allocation included (one thread). The same with
// a host that reuses its bitmap, the 16Base load of every writer pattern, and
// a full-size picture upright and lying on its side loaded in turn, so that
// the ratio of the two comes from one run.
#include "bench/bench_pictures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Arguments: level (5 or 6), bits per pixel. Each iteration loads the same
// picture data marked upright and marked as lying on its side (orientation
// 1), alternating which goes first; the time shown is the pair's. Counters:
// the median time of each and turned_ratio, turned over upright.
void turnedAgainstUpright(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const bool wants32Bit = state.range(1) == 32;
  bench::MemoryHost upright(bench::pictureFile(0), wants32Bit), turned(bench::pictureFile(1), wants32Bit);
  std::vector<double> uprightTimes, turnedTimes;
  auto timedLoad = [&](bench::MemoryHost& host, bool isTurned, std::vector<double>& times) {
    const auto start = std::chrono::steady_clock::now();
    host.load(state, level, isTurned);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  bool turnedFirst = false;
  for (auto _ : state) {
    if (turnedFirst) timedLoad(turned, true, turnedTimes);
    timedLoad(upright, false, uprightTimes);
    if (!turnedFirst) timedLoad(turned, true, turnedTimes);
    turnedFirst = !turnedFirst;
    state.SetIterationTime((uprightTimes.back() + turnedTimes.back()) / 1000);
  }
  const double uprightMedian = median(uprightTimes), turnedMedian = median(turnedTimes);
  state.counters["upright_ms"] = uprightMedian;
  state.counters["turned_ms"] = turnedMedian;
  state.counters["turned_ratio"] = uprightMedian > 0 ? turnedMedian / uprightMedian : 0;
}

}  // namespace

BENCHMARK(turnedAgainstUpright)
    ->ArgNames({"level", "bpp"})
    ->ArgsProduct({{5, 6}, {24, 32}})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(loadImageData)
    ->ArgNames({"level", "bpp", "turned", "reuse"})
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {24, 32}, {0, 1}, {0}})
    ->ArgsProduct({{5, 6}, {24, 32}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(loadSixteenBase)->ArgName("pattern")->DenseRange(0, bench::patternCount - 1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
