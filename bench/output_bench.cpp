// The output writers alone: a decoded 16Base bitmap (3072 x 2048, as the
// plug-in delivers it) written as PNG at each compression, JPEG at the
// default and at quality 90 with 4:2:0, TIFF and BMP, through the host's
// one output interface to /dev/null. The counter `bytes` is the file's size.
// `cores` 1 compresses PNG and TIFF on the calling thread alone, 0 on every
// idle core of the machine (the strips, host/output/parallel_strips.h); the
// times are wall-clock.
#include "bench/bench_pictures.h"
#include "host/output/image_output.h"
#include "host/output/parallel_strips.h"
#include "host/pipeline/bitmap_memory.h"
#include "image/image_record.h"
#include "plugin/calling_convention.h"
#include "plugin/result_codes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>

extern "C" KELP_CDECL std::uint32_t LoadImageData(const char* path, kelp::LoadContext* context,
                                                  kelp::SizeRequest* request);

namespace {

// The 16Base level of the writer's texture picture, decoded once per depth.
const host::Picture& sixteenBaseBitmap(bool wants32Bit) {
  static std::map<bool, host::Picture> pictures;
  host::Picture& picture = pictures[wants32Bit];
  if (picture.pixels) return picture;
  const std::vector<std::uint8_t>& file = bench::pictureFile(0);
  kelp::LoadContext context{};
  context.allocBitmap = &bench::allocBitmap;
  context.freeBitmap = &bench::freeBitmap;
  context.images.growStep = 4;
  context.memData = file.data();
  context.memSize = static_cast<std::uint32_t>(file.size());
  context.wants32Bit = wants32Bit ? 1 : 0;
  kelp::SizeRequest request{};
  request.width = static_cast<std::int32_t>(bench::levelWidth(5));
  request.height = static_cast<std::int32_t>(bench::levelHeight(5));
  if (LoadImageData("memory", &context, &request) == kelp::RCOK && context.images.count == 1) {
    auto* record = static_cast<glib::ImageRecord*>(context.images.items[0]);
    picture.pixels.reset(static_cast<std::uint8_t*>(record->pixels));
    picture.width = record->width;
    picture.height = record->height;
    picture.bitsPerPixel = record->bitsPerPixel;
    picture.stride = static_cast<std::size_t>(record->width) * static_cast<std::size_t>(record->bitsPerPixel / 8);
    record->~ImageRecord();
    ::operator delete(record);
  }
  std::free(context.images.items);
  return picture;
}

struct OutputCase {
  const char* name;
  host::ImageFormat format;
  host::EncodeSettings settings;
  bool wants32Bit;
};

host::EncodeSettings compressed(host::Compression compression) {
  host::EncodeSettings settings;
  settings.compression = compression;
  return settings;
}

host::EncodeSettings jpegAt(int quality, host::ChromaSubsampling subsampling) {
  host::EncodeSettings settings;
  settings.jpegQuality = quality;
  settings.jpegSubsampling = subsampling;
  return settings;
}

const OutputCase outputCases[] = {
    {"png fast (default)", host::ImageFormat::Png, compressed(host::Compression::Fast), false},
    {"png default", host::ImageFormat::Png, compressed(host::Compression::Default), false},
    {"png best", host::ImageFormat::Png, compressed(host::Compression::Best), false},
    {"png fast 32-bit", host::ImageFormat::Png, compressed(host::Compression::Fast), true},
    {"jpeg q92 4:4:4 (default)", host::ImageFormat::Jpeg, jpegAt(92, host::ChromaSubsampling::None444), false},
    {"jpeg q90 4:2:0", host::ImageFormat::Jpeg, jpegAt(90, host::ChromaSubsampling::Half420), false},
    {"tiff fast (default)", host::ImageFormat::Tiff, compressed(host::Compression::Fast), false},
    {"tiff best", host::ImageFormat::Tiff, compressed(host::Compression::Best), false},
    {"bmp", host::ImageFormat::Bmp, {}, false},
};

// Sets the cores the encoders count on for one benchmark.
class EncoderCores {
 public:
  explicit EncoderCores(std::int64_t cores) : machine_(host::encoderCores()) {
    if (cores > 0) host::setEncoderCores(static_cast<std::size_t>(cores));
  }
  ~EncoderCores() { host::setEncoderCores(machine_); }

 private:
  std::size_t machine_;
};

void writeSixteenBase(benchmark::State& state) {
  const OutputCase& c = outputCases[state.range(0)];
  EncoderCores cores(state.range(1));
  const host::Picture& picture = sixteenBaseBitmap(c.wants32Bit);
  if (!picture.pixels) {
    state.SkipWithError("the 16Base picture did not decode");
    return;
  }
  host::PictureTags tags;
  tags.software = host::softwareName();
  tags.source = "IMG0001.PCD";
  tags.date = 1000000000;
  // Once to a file, for its size.
  std::string sample = (std::filesystem::temp_directory_path() / "kelp_output_bench.out").string();
  std::remove(sample.c_str());
  host::WriteOutcome once = host::writeImage(sample, c.format, picture, tags, c.settings, {});
  std::error_code ignored;
  double bytes = static_cast<double>(std::filesystem::file_size(sample, ignored));
  std::remove(sample.c_str());
  if (once.status != host::WriteStatus::Written) {
    state.SkipWithError(once.reason.c_str());
    return;
  }
  for (auto _ : state) {
    host::WriteOutcome outcome = host::writeImage("/dev/null", c.format, picture, tags, c.settings, {});
    if (outcome.status != host::WriteStatus::Written) state.SkipWithError(outcome.reason.c_str());
  }
  state.SetLabel(c.name);
  state.counters["bytes"] = bytes;
  bench::countPixels(state, static_cast<double>(picture.width) * picture.height);
}

}  // namespace

BENCHMARK(writeSixteenBase)
    ->ArgNames({"case", "cores"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(sizeof(outputCases) / sizeof(outputCases[0])) - 1, 1),
                   {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A 16Base bitmap (18.9 MB) asked for, filled once and given back, as a load
// does with it: from malloc in 4 KB pages, as the host's own block (a 2 MiB
// aligned mapping with MADV_HUGEPAGE), and that block kept by the thread for
// the next picture of the same size.
void sixteenBaseBitmapBlock(benchmark::State& state) {
  const std::size_t size = 3072 * 2048 * 3;
  const int way = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (way != 2) host::dropKeptBitmapBlock();
    void* block = way == 0 ? std::malloc(size) : host::allocateBitmapBlock(size);
    if (block == nullptr) {
      state.SkipWithError("no memory");
      break;
    }
    std::memset(block, 0x5A, size);
    benchmark::DoNotOptimize(block);
    if (way == 0)
      std::free(block);
    else
      host::releaseBitmapBlock(block, size);
  }
  host::dropKeptBitmapBlock();
  state.SetLabel(way == 0 ? "malloc" : way == 1 ? "huge-page block" : "kept block");
}

BENCHMARK(sixteenBaseBitmapBlock)->ArgName("way")->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
