// What the benchmarks decode: one writer-made 16Base picture file (the
// texture pattern, whose residual sections are dense like a photograph's)
// held in memory, upright or lying on its side, and a minimal host that loads
// it through LoadImageData.
#pragma once

#include "plugin/calling_convention.h"
#include "plugin/host_records.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace bench {

// The writer's patterns by number: 0 texture (the default), 1 gradient,
// 2 edges, 3 patches, 4 noise.
constexpr int patternCount = 5;
const char* patternName(int pattern);

// The file, made once per orientation byte (0: upright, 1: turned by -90)
// and pattern.
const std::vector<std::uint8_t>& pictureFile(std::uint8_t orientation, int pattern = 0);

// Width and height of a level as stored.
std::uint32_t levelWidth(std::uint32_t level);
std::uint32_t levelHeight(std::uint32_t level);

// The host's bitmap callbacks: a fresh block from the heap for every load.
void* KELP_CDECL allocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);
void KELP_CDECL freeBitmap(void* pixels);

// A host that hands the plug-in the file in memory and takes the bitmap from
// the heap, as an image application does for every load, or (reuseBitmap)
// hands out the same bitmap every time, so that the figures show the
// decoder without the host's first touch of fresh memory.
class MemoryHost {
 public:
  MemoryHost(const std::vector<std::uint8_t>& file, bool wants32Bit, bool reuseBitmap = false);
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // One LoadImageData of the level; aborts the benchmark on failure. The
  // record and its bitmap are dropped at once.
  void load(benchmark::State& state, std::uint32_t level, bool turned);

 private:
  kelp::LoadContext context_{};
  bool reuseBitmap_;
};

// Sets the counter that shows the cost per output pixel.
void countPixels(benchmark::State& state, double pixelsPerIteration);

}  // namespace bench
