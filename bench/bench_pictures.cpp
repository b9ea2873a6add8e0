/*
 * Supplies the benchmarks with encoded test pictures and a small host that decodes them from
 * memory. Pictures are built on first request and cached for the life of the process, so encoding
 * cost falls outside later loads. A host borrows a picture's bytes, points the plug-in's callbacks
 * at either the heap or one shared bitmap, and after each load takes the result apart so that the
 * next starts with an empty image list.
 */
#include "bench/bench_pictures.h"

#include "image/image_record.h"
#include "pcd/layout.h"
#include "plugin/calling_convention.h"
#include "plugin/result_codes.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

extern "C" KELP_CDECL std::uint32_t LoadImageData(const char* path, kelp::LoadContext* context,
                                                  kelp::SizeRequest* request);

namespace bench {

void* KELP_CDECL allocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  // Rows are packed without padding: 3072 x 2048 at 24 bits asks for 3072 * 2048 * 3 = 18874368
  // bytes.
  return std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(bitsPerPixel / 8));
}

void KELP_CDECL freeBitmap(void* pixels) { std::free(pixels); }

namespace {

// One bitmap of the largest size, touched once, handed out for every load.
std::uint8_t* reusedBitmap() {
  static std::vector<std::uint8_t> bitmap(std::size_t{6144} * 4096 * 4, 0);
  return bitmap.data();
}

void* KELP_CDECL allocReusedBitmap(std::int32_t, std::int32_t, std::int32_t) { return reusedBitmap(); }

// The static vector owns the bitmap, so giving it back must not free it.
void KELP_CDECL keepReusedBitmap(void*) {}

// The order must match the names in patternName, since both are indexed by the same number.
constexpr pcdwriter::Pattern patterns[patternCount] = {pcdwriter::Pattern::texture, pcdwriter::Pattern::gradient,
                                                       pcdwriter::Pattern::edges, pcdwriter::Pattern::patches,
                                                       pcdwriter::Pattern::noise};

}  // namespace

const char* patternName(int pattern) {
  static const char* const names[patternCount] = {"texture", "gradient", "edges", "patches", "noise"};
  return names[pattern];
}

const std::vector<std::uint8_t>& pictureFile(std::uint8_t orientation, int pattern) {
  static std::map<std::pair<std::uint8_t, int>, std::vector<std::uint8_t>> files;
  const auto key = std::make_pair(orientation, pattern);
  auto found = files.find(key);
  if (found == files.end()) {
    pcdwriter::WriteOptions options;
    options.orientation = orientation;
    const pcdwriter::YccPicture source = pcdwriter::makePattern(patterns[pattern], 3072, 2048);
    // Map nodes never move, so references handed out earlier stay valid as more pictures are
    // added.
    found = files.emplace(key, pcdwriter::writePicture(source, options)).first;
  }
  return found->second;
}

std::uint32_t levelWidth(std::uint32_t level) { return static_cast<std::uint32_t>(pcd::levelTable[level].width); }
std::uint32_t levelHeight(std::uint32_t level) { return static_cast<std::uint32_t>(pcd::levelTable[level].height); }

MemoryHost::MemoryHost(const std::vector<std::uint8_t>& file, bool wants32Bit, bool reuseBitmap)
    : reuseBitmap_(reuseBitmap) {
  context_.allocBitmap = reuseBitmap ? &allocReusedBitmap : &allocBitmap;
  context_.freeBitmap = reuseBitmap ? &keepReusedBitmap : &freeBitmap;
  context_.images.growStep = 4;
  // Only the pointer is kept: the file must outlive the host and not be resized.
  context_.memData = file.data();
  context_.memSize = static_cast<std::uint32_t>(file.size());
  context_.wants32Bit = wants32Bit ? 1 : 0;
}

MemoryHost::~MemoryHost() { std::free(context_.images.items); }

void MemoryHost::load(benchmark::State& state, std::uint32_t level, bool turned) {
  // The information probe reports a turned picture's sizes exchanged.
  kelp::SizeRequest request{};
  request.width = static_cast<std::int32_t>(turned ? levelHeight(level) : levelWidth(level));
  request.height = static_cast<std::int32_t>(turned ? levelWidth(level) : levelHeight(level));
  const std::uint32_t result = LoadImageData("memory", &context_, &request);
  // Exactly one image is expected because each successful load ends by setting the count back to
  // 0.
  if (result != kelp::RCOK || context_.images.count != 1) {
    state.SkipWithError("LoadImageData failed");
    return;
  }
  auto* record = static_cast<glib::ImageRecord*>(context_.images.items[0]);
  // Read the pointer before the record is destroyed; the pixels are released separately below.
  void* pixels = record->pixels;
  record->~ImageRecord();
  ::operator delete(record);
  if (!reuseBitmap_) std::free(pixels);
  // The items array itself is kept for the next load and freed by the destructor.
  context_.images.count = 0;
}

void countPixels(benchmark::State& state, double pixelsPerIteration) {
  // The inverted rate of (pixels / 1e9) per iteration: nanoseconds per pixel.
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixelsPerIteration / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["Mpixels"] = pixelsPerIteration / 1e6;
}

}  // namespace bench
