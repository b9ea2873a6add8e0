#include "pcd/plane_upsampler.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Doubles a w x h picture at the stride of the final level, as the driver does.
void upsampleLevel(benchmark::State& state) {
  const auto sourceWidth = static_cast<std::uint32_t>(state.range(0));
  const auto sourceHeight = static_cast<std::uint32_t>(state.range(1));
  const std::uint32_t stride = 2 * sourceWidth;
  std::vector<std::uint8_t> plane(static_cast<std::size_t>(stride) * 2 * sourceHeight + 1);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) {
    pcd::upsample2x(sourceWidth, sourceHeight, stride, plane.data());
    benchmark::DoNotOptimize(plane.data());
  }
  const double outputPixels = 4.0 * sourceWidth * sourceHeight;
  // Inverted rate of (pixels / 1e9) per iteration: nanoseconds per output pixel.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      outputPixels / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(upsampleLevel)->Args({384, 256})->Args({768, 512})->Args({1536, 1024})->Args({3072, 2048})
    ->Unit(benchmark::kMillisecond);
