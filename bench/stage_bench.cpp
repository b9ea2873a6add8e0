// Each stage of a decode alone, on the writer-made picture: reading the Base
// planes, one doubling per size, each residual pass, the colour conversion
// and its memory floor, the quarter turn of a bitmap and of one plane, a
// doubling written turned, the 64Base conversion that doubles the 16Base
// planes in bands (upright and turned), the turn of those planes, and a plain
// transpose of the same bytes for comparison.
#include "bench/bench_pictures.h"

#include "image/rotate_image.h"
#include "pcd/doubled_conversion.h"
#include "pcd/layout.h"
#include "pcd/plane_reader.h"
#include "pcd/plane_upsampler.h"
#include "pcd/residual_decoder.h"
#include "pcd/ycc_to_rgb.h"
#include "platform/memory.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"

#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Plane = std::vector<std::uint8_t>;

const kelp::ProgressReporter noProgress{nullptr, nullptr, 0};

// A block from platform::allocatePlane, written through once.
struct PlaneBlock {
  explicit PlaneBlock(std::size_t size) : bytes(static_cast<std::uint8_t*>(platform::allocatePlane(size))) {
    if (bytes == nullptr) std::abort();
    std::memset(bytes, 0, size);
  }
  ~PlaneBlock() { platform::releasePlane(bytes); }
  PlaneBlock(const PlaneBlock&) = delete;
  PlaneBlock& operator=(const PlaneBlock&) = delete;
  std::uint8_t* bytes;
};

// The three planes at the final size of a level, as the driver allocates them.
struct Planes {
  explicit Planes(std::uint32_t width, std::uint32_t height)
      : width(width), luma(std::size_t{width} * height + 1), chroma1(luma.size()), chroma2(luma.size()) {}
  std::uint32_t width;
  Plane luma, chroma1, chroma2;

  void upsample(std::uint32_t lumaWidth, std::uint32_t lumaHeight) {
    pcd::upsample2x(lumaWidth, lumaHeight, width, luma.data());
    pcd::upsample2x(lumaWidth / 2, lumaHeight / 2, width, chroma1.data());
    pcd::upsample2x(lumaWidth / 2, lumaHeight / 2, width, chroma2.data());
  }
};

struct SectionStarts {
  std::int32_t fourBase = 0;
  std::int32_t sixteenBase = 0;
};

// The planes of a 16Base-wide decode as they stand before `passRows`' pass
// (1024: the 4Base pass, 2048: the 16Base pass), decoded the driver's way.
Planes planesBeforePass(const std::vector<std::uint8_t>& file, std::uint32_t passRows, SectionStarts& starts) {
  Planes planes(3072, 2048);
  VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
  stream.seek(static_cast<std::int32_t>(pcd::baseDataOffset), VStream::fromStart);
  pcd::readPlanes(stream, 5, planes.luma.data(), planes.chroma1.data(), planes.chroma2.data(), 3072, 2048,
                  noProgress);
  planes.upsample(768, 512);
  starts.fourBase = static_cast<std::int32_t>(pcd::fourBaseSectionOffset);
  if (passRows == 1024) return planes;
  stream.seek(starts.fourBase, VStream::fromStart);
  pcd::decodeResiduals(stream, 3072, 1024, planes.luma.data(), planes.chroma1.data(), planes.chroma2.data(),
                       noProgress);
  planes.upsample(1536, 1024);
  starts.sixteenBase = (stream.tell() / 2048 + 12) * 2048;
  return planes;
}

// The 16Base result: luma 3072 x 2048, chroma 1536 x 1024, at stride 3072.
const Planes& sixteenBasePlanes() {
  static const Planes planes = [] {
    SectionStarts starts;
    Planes decoded = planesBeforePass(bench::pictureFile(0), 2048, starts);
    VMemStream stream(bench::pictureFile(0).data(), static_cast<std::uint32_t>(bench::pictureFile(0).size()));
    stream.seek(starts.sixteenBase, VStream::fromStart);
    pcd::decodeResiduals(stream, 3072, 2048, decoded.luma.data(), decoded.chroma1.data(), decoded.chroma2.data(),
                         noProgress);
    return decoded;
  }();
  return planes;
}

// Full-size planes for the conversion: the 16Base result with chroma doubled.
const Planes& convertedPlanes() {
  static const Planes planes = [] {
    Planes decoded = sixteenBasePlanes();
    pcd::upsample2x(1536, 1024, 3072, decoded.chroma1.data());
    pcd::upsample2x(1536, 1024, 3072, decoded.chroma2.data());
    return decoded;
  }();
  return planes;
}

// The 16Base planes turned as the driver turns them for a 64Base picture on
// its side: one block of luma (2048 x 3072) and both chroma planes
// (1024 x 1536).
struct TurnedHalfSizePlanes {
  explicit TurnedHalfSizePlanes(std::size_t bytes) : block(bytes) {}
  void turn(int angle, const Planes& planes) {
    glib::turnSamples(angle, planes.luma.data(), 3072, 2048, 3072, block.bytes);
    glib::turnSamples(angle, planes.chroma1.data(), 1536, 1024, 3072, block.bytes + lumaBytes);
    glib::turnSamples(angle, planes.chroma2.data(), 1536, 1024, 3072, block.bytes + lumaBytes + chromaBytes);
  }
  pcd::HalfSizePlanes view() const {
    return {block.bytes, block.bytes + lumaBytes, block.bytes + lumaBytes + chromaBytes, 2048, 3072, 2048, 1024};
  }
  static constexpr std::size_t lumaBytes = std::size_t{3072} * 2048, chromaBytes = std::size_t{1536} * 1024;
  PlaneBlock block;
};

// Arguments: level (1 to 3, or 5 for the Base picture of a larger level).
void readPlanes(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const std::vector<std::uint8_t>& file = bench::pictureFile(0);
  const std::uint32_t width = bench::levelWidth(level), height = bench::levelHeight(level);
  Planes planes(width, height);
  const std::uint32_t dataOffset = level >= 4 ? pcd::baseDataOffset : pcd::levelTable[level].offset;
  for (auto _ : state) {
    VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
    stream.seek(static_cast<std::int32_t>(dataOffset), VStream::fromStart);
    if (pcd::readPlanes(stream, level, planes.luma.data(), planes.chroma1.data(), planes.chroma2.data(), width,
                        height, noProgress) != kelp::RCOK)
      state.SkipWithError("readPlanes failed");
    benchmark::ClobberMemory();
  }
  const double stored = level >= 4 ? 768.0 * 512 : double(width) * height;
  bench::countPixels(state, stored);
}

// Arguments: source width and height; the stride is that of the doubled size.
void upsample2x(benchmark::State& state) {
  const auto sourceWidth = static_cast<std::uint32_t>(state.range(0));
  const auto sourceHeight = static_cast<std::uint32_t>(state.range(1));
  const std::uint32_t stride = 2 * sourceWidth;
  Plane plane(std::size_t{stride} * 2 * sourceHeight + 1);
  for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  for (auto _ : state) {
    pcd::upsample2x(sourceWidth, sourceHeight, stride, plane.data());
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, 4.0 * sourceWidth * sourceHeight);
}

// Arguments: rows of the pass (1024: 4Base, 2048: 16Base), in a 3072-wide
// decode. The planes are put back before every pass, outside the timing.
void residualPass(benchmark::State& state) {
  const auto passRows = static_cast<std::uint32_t>(state.range(0));
  const std::vector<std::uint8_t>& file = bench::pictureFile(0);
  SectionStarts starts;
  const Planes before = planesBeforePass(file, passRows, starts);
  Planes planes = before;
  const std::int32_t start = passRows == 1024 ? starts.fourBase : starts.sixteenBase;
  for (auto _ : state) {
    state.PauseTiming();
    planes = before;
    VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
    stream.seek(start, VStream::fromStart);
    state.ResumeTiming();
    if (pcd::decodeResiduals(stream, 3072, passRows, planes.luma.data(), planes.chroma1.data(),
                             planes.chroma2.data(), noProgress) != kelp::RCOK)
      state.SkipWithError("decodeResiduals failed");
    benchmark::ClobberMemory();
  }
  // Samples the pass corrects: its luma rows and both chroma planes.
  const double lumaSamples = double(passRows) * passRows * 3 / 2;
  bench::countPixels(state, lumaSamples * 1.5);
}

// Arguments: bits per pixel. The 16Base planes, with progress reports on, as
// the driver converts them.
void yccToBitmap(benchmark::State& state) {
  const auto bitsPerPixel = static_cast<std::int32_t>(state.range(0));
  const Planes& planes = convertedPlanes();
  std::vector<std::uint8_t> bitmap(std::size_t{3072} * 2048 * static_cast<std::size_t>(bitsPerPixel / 8));
  kelp::ProgressInfo info(2048, 0, "loading...");
  const kelp::ProgressReporter progress{[](kelp::ProgressInfo*) -> std::uint8_t { return 1; }, &info,
                                        kelp::progressInterval(3072, 2048)};
  for (auto _ : state) {
    if (!pcd::yccToBitmap(bitmap.data(), bitsPerPixel, 3072, 2048, planes.luma.data(), planes.chroma1.data(),
                          planes.chroma2.data(), progress))
      state.SkipWithError("yccToBitmap cancelled");
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, 3072.0 * 2048);
}

// Arguments: bits per pixel. What the conversion cannot go below: the same
// planes read and the same bitmap written, each pixel's bytes simply the
// three samples (and 255), sixteen pixels at a time.
void yccToBitmapFloor(benchmark::State& state) {
  const auto bitsPerPixel = static_cast<std::int32_t>(state.range(0));
  const Planes& planes = convertedPlanes();
  const std::size_t pixels = std::size_t{3072} * 2048;
  std::vector<std::uint8_t> bitmap(pixels * static_cast<std::size_t>(bitsPerPixel / 8) + 16);
  const __m128i opaque = _mm_set1_epi8(-1);
  for (auto _ : state) {
    std::uint8_t* pixel = bitmap.data();
    for (std::size_t i = 0; i < pixels; i += 16) {
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.luma.data() + i));
      const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.chroma1.data() + i));
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.chroma2.data() + i));
      if (bitsPerPixel == 32) {
        const __m128i low = _mm_unpacklo_epi8(y, c1), high = _mm_unpackhi_epi8(y, c1);
        const __m128i lowAlpha = _mm_unpacklo_epi8(c2, opaque), highAlpha = _mm_unpackhi_epi8(c2, opaque);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), _mm_unpacklo_epi16(low, lowAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16), _mm_unpackhi_epi16(low, lowAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 32), _mm_unpacklo_epi16(high, highAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 48), _mm_unpackhi_epi16(high, highAlpha));
        pixel += 64;
      } else {
        // The bytes of three samples in 48 bytes, though not in pixel order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 16), c1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixel + 32), c2);
        pixel += 48;
      }
    }
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, 3072.0 * 2048);
}

// Arguments: bits per pixel. The 16Base conversion as the driver makes it for
// an upright picture: from the 16Base planes, chroma doubled a band at a
// time inside the conversion; the same bytes as upsample2x of both chroma
// planes (1536x1024) and then yccToBitmap.
void sixteenBaseConversion(benchmark::State& state) {
  const auto bitsPerPixel = static_cast<std::int32_t>(state.range(0));
  const Planes& planes = sixteenBasePlanes();
  std::vector<std::uint8_t> bitmap(std::size_t{3072} * 2048 * static_cast<std::size_t>(bitsPerPixel / 8));
  std::vector<std::uint8_t> band(pcd::chromaDoubledBandBytes(3072));
  kelp::ProgressInfo info(2048, 0, "loading...");
  const kelp::ProgressReporter progress{[](kelp::ProgressInfo*) -> std::uint8_t { return 1; }, &info,
                                        kelp::progressInterval(3072, 2048)};
  for (auto _ : state) {
    if (!pcd::yccToBitmapChromaDoubled(bitmap.data(), bitsPerPixel, 3072, 2048, planes.luma.data(),
                                       planes.chroma1.data(), planes.chroma2.data(), band.data(), progress))
      state.SkipWithError("yccToBitmapChromaDoubled cancelled");
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, 3072.0 * 2048);
}

// Arguments: bits per pixel, angle (0: upright). The 64Base conversion from
// the 16Base planes, with progress reports on, as the driver converts them:
// every doubling made in bands inside the conversion; for a turned picture
// from the planes turned beforehand (their turn is turnHalfSizePlanes).
void sixtyFourBaseConversion(benchmark::State& state) {
  const auto bitsPerPixel = static_cast<std::int32_t>(state.range(0));
  const auto angle = static_cast<int>(state.range(1));
  const Planes& planes = sixteenBasePlanes();
  TurnedHalfSizePlanes turned(TurnedHalfSizePlanes::lumaBytes + 2 * TurnedHalfSizePlanes::chromaBytes);
  pcd::HalfSizePlanes source{planes.luma.data(), planes.chroma1.data(), planes.chroma2.data(), 3072, 2048, 3072, 3072};
  pcd::DoublingShift shift = pcd::DoublingShift::none;
  if (angle != 0) {
    turned.turn(angle, planes);
    source = turned.view();
    shift = angle == 90 ? pcd::DoublingShift::across : pcd::DoublingShift::down;
  }
  const PlaneBlock bitmap(std::size_t{6144} * 4096 * static_cast<std::size_t>(bitsPerPixel / 8));
  std::vector<std::uint8_t> band(pcd::doubledConversionBandBytes(6144));
  kelp::ProgressInfo info(4096, 0, "loading...");
  const kelp::ProgressReporter progress{[](kelp::ProgressInfo*) -> std::uint8_t { return 1; }, &info,
                                        kelp::progressInterval(6144, 4096)};
  for (auto _ : state) {
    if (!pcd::yccToBitmapDoubled(bitmap.bytes, bitsPerPixel, source, shift, band.data(), 6144, 4096, progress))
      state.SkipWithError("yccToBitmapDoubled cancelled");
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, 6144.0 * 4096);
}

// Arguments: angle. The three 16Base planes of a 64Base picture on its side
// turned into one block, the whole of what such a load turns.
void turnHalfSizePlanes(benchmark::State& state) {
  const auto angle = static_cast<int>(state.range(0));
  const Planes& planes = sixteenBasePlanes();
  TurnedHalfSizePlanes turned(TurnedHalfSizePlanes::lumaBytes + 2 * TurnedHalfSizePlanes::chromaBytes);
  for (auto _ : state) {
    turned.turn(angle, planes);
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, double(TurnedHalfSizePlanes::lumaBytes + 2 * TurnedHalfSizePlanes::chromaBytes));
}

// A plain transpose in 16 x 16 tiles, pixel by pixel, of a width x height
// picture of `pixelBytes`-byte pixels: what a turn costs when the memory,
// not the kernel, decides.
void plainTranspose(const std::uint8_t* from, std::size_t width, std::size_t height, std::size_t pixelBytes,
                    std::uint8_t* to) {
  for (std::size_t r0 = 0; r0 < height; r0 += 16)
    for (std::size_t c0 = 0; c0 < width; c0 += 16)
      for (std::size_t c = c0; c < c0 + 16 && c < width; ++c)
        for (std::size_t r = r0; r < r0 + 16 && r < height; ++r)
          std::memcpy(to + (c * height + r) * pixelBytes, from + (r * width + c) * pixelBytes, pixelBytes);
}

// Arguments: what is transposed: 0 the three 16Base planes (the bytes a
// turned 64Base load turns), 1 the 64Base bitmap at 24 bits (the bytes a
// turn of the bitmap would move).
void plainTransposeOf(benchmark::State& state) {
  const bool bitmap = state.range(0) == 1;
  const std::size_t bytes = bitmap ? std::size_t{6144} * 4096 * 3 : std::size_t{3072} * 2048 * 3 / 2;
  const PlaneBlock from(bytes), to(bytes);
  for (std::size_t i = 0; i < bytes; ++i) from.bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
  for (auto _ : state) {
    if (bitmap) {
      plainTranspose(from.bytes, 6144, 4096, 3, to.bytes);
    } else {
      plainTranspose(from.bytes, 3072, 2048, 1, to.bytes);
      const std::size_t luma = std::size_t{3072} * 2048, chroma = luma / 4;
      plainTranspose(from.bytes + luma, 1536, 1024, 1, to.bytes + luma);
      plainTranspose(from.bytes + luma + chroma, 1536, 1024, 1, to.bytes + luma + chroma);
    }
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, double(bytes));
}

// Arguments: level, bits per pixel, angle. The turn into a new block, and the
// copy back into the bitmap as the driver does it.
void rotateRightAngle(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const auto bitsPerPixel = static_cast<std::int32_t>(state.range(1));
  const auto angle = static_cast<int>(state.range(2));
  const auto width = static_cast<std::int32_t>(bench::levelWidth(level));
  const auto height = static_cast<std::int32_t>(bench::levelHeight(level));
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * std::size_t(bitsPerPixel / 8);
  std::vector<std::uint8_t> bitmap(bytes);
  for (std::size_t i = 0; i < bytes; ++i) bitmap[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
  for (auto _ : state) {
    glib::RotateImage rotation;
    glib::VirtualBlock turned;
    std::int32_t newWidth = 0, newHeight = 0;
    if (!rotation.rotateRightAngle(angle, bitmap.data(), width, height, bitsPerPixel, true, turned, newWidth,
                                   newHeight))
      state.SkipWithError("no memory for the turn");
    std::memcpy(bitmap.data(), turned.get(), bytes);
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, double(width) * height);
}

// Arguments: level, angle. One 8-bit plane turned into a block held apart,
// as the driver turns each plane of a picture that lies on its side (both
// blocks allocated as the driver's planes are).
void turnPlane(benchmark::State& state) {
  const auto level = static_cast<std::uint32_t>(state.range(0));
  const auto angle = static_cast<int>(state.range(1));
  const auto width = static_cast<std::int32_t>(bench::levelWidth(level));
  const auto height = static_cast<std::int32_t>(bench::levelHeight(level));
  const std::size_t samples = std::size_t(width) * std::size_t(height);
  const PlaneBlock plane(samples), turned(samples);
  for (std::size_t i = 0; i < samples; ++i) plane.bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
  glib::RotateImage rotation;
  for (auto _ : state) {
    rotation.rotateRightAngleInto(angle, plane.bytes, width, height, 8, true, turned.bytes);
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, double(width) * height);
}

// Arguments: source width and height, angle. A chroma plane's final
// doubling written turned, as the driver does it for a picture that lies on
// its side (the source at the stride of the doubled width).
void upsample2xTurned(benchmark::State& state) {
  const auto sourceWidth = static_cast<std::uint32_t>(state.range(0));
  const auto sourceHeight = static_cast<std::uint32_t>(state.range(1));
  const auto angle = static_cast<int>(state.range(2));
  const std::size_t samples = std::size_t{4} * sourceWidth * sourceHeight;
  const PlaneBlock plane(samples + 1), turned(samples + 1);
  for (std::size_t i = 0; i < samples; ++i) plane.bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  for (auto _ : state) {
    pcd::upsample2xTurned(sourceWidth, sourceHeight, 2 * sourceWidth, plane.bytes, angle, turned.bytes);
    benchmark::ClobberMemory();
  }
  bench::countPixels(state, double(samples));
}

}  // namespace

BENCHMARK(readPlanes)->ArgName("level")->Arg(1)->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(upsample2x)
    ->ArgNames({"w", "h"})
    ->Args({96, 64})
    ->Args({192, 128})
    ->Args({384, 256})
    ->Args({768, 512})
    ->Args({1536, 1024})
    ->Args({3072, 2048})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(residualPass)->ArgName("rows")->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(yccToBitmap)->ArgName("bpp")->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(yccToBitmapFloor)->ArgName("bpp")->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(sixteenBaseConversion)->ArgName("bpp")->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(rotateRightAngle)
    ->ArgNames({"level", "bpp", "angle"})
    ->ArgsProduct({{3, 5, 6}, {24, 32}, {90, 270}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(upsample2xTurned)
    ->ArgNames({"w", "h", "angle"})
    ->ArgsProduct({{1536}, {1024}, {90, 270}})
    ->Args({3072, 2048, 270})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(turnPlane)->ArgNames({"level", "angle"})->ArgsProduct({{3, 5, 6}, {90, 270}})->Unit(benchmark::kMillisecond);
BENCHMARK(sixtyFourBaseConversion)
    ->ArgNames({"bpp", "angle"})
    ->ArgsProduct({{24, 32}, {0, 90, 270}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(turnHalfSizePlanes)->ArgName("angle")->Arg(90)->Arg(270)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTransposeOf)->ArgName("bitmap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
