// kelp_load_once: one LoadImageData of a picture file, from memory or from
// its path, for profiling and for the peak memory of a decode.
//   kelp_load_once FILE LEVEL [--depth 24|32] [--path] [--repeat N]
// Prints the time of each load and how far the process's peak resident
// memory rose above what it held before the loads (the planes, the bitmap
// and, for a turned picture, the turned copy, plus whatever else the decode
// touched). The file is read before the peak is reset where the kernel
// allows it, so its reading does not count.
#include "image/image_record.h"
#include "pcd/layout.h"
#include "plugin/calling_convention.h"
#include "plugin/host_records.h"
#include "plugin/result_codes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" KELP_CDECL std::uint32_t LoadImageData(const char* path, kelp::LoadContext* context,
                                                  kelp::SizeRequest* request);

namespace {

void* KELP_CDECL allocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  return std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(bitsPerPixel / 8));
}
void KELP_CDECL freeBitmap(void* pixels) { std::free(pixels); }

// A line of /proc/self/status in kilobytes (Linux): VmRSS, the resident
// size now, or VmHWM, its peak so far.
long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

int usage() {
  std::fprintf(stderr, "usage: kelp_load_once FILE LEVEL [--depth 24|32] [--path] [--repeat N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const char* path = argv[1];
  const int level = std::atoi(argv[2]);
  if (level < 1 || level > 6) return usage();
  bool wants32Bit = false, fromPath = false;
  int repeat = 1;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) wants32Bit = std::strcmp(argv[++i], "32") == 0;
    else if (std::strcmp(argv[i], "--path") == 0) fromPath = true;
    else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else return usage();
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.empty()) {
    std::fprintf(stderr, "kelp_load_once: cannot read %s\n", path);
    return 1;
  }
  const bool turned = (file.size() > pcd::orientationOffset) && (file[pcd::orientationOffset] & 1) != 0;

  kelp::LoadContext context{};
  context.allocBitmap = &allocBitmap;
  context.freeBitmap = &freeBitmap;
  context.images.growStep = 4;
  if (!fromPath) {
    context.memData = file.data();
    context.memSize = static_cast<std::uint32_t>(file.size());
  }
  context.wants32Bit = wants32Bit ? 1 : 0;

  // Writing 5 to clear_refs resets the peak to the resident size now.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long residentBefore = statusKilobytes("VmRSS");
  for (int run = 0; run < repeat; ++run) {
    kelp::SizeRequest request{};
    const auto width = static_cast<std::int32_t>(pcd::levelTable[level].width);
    const auto height = static_cast<std::int32_t>(pcd::levelTable[level].height);
    request.width = turned ? height : width;
    request.height = turned ? width : height;
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t result = LoadImageData(path, &context, &request);
    const auto end = std::chrono::steady_clock::now();
    if (result != kelp::RCOK || context.images.count != 1) {
      std::fprintf(stderr, "kelp_load_once: LoadImageData failed\n");
      return 1;
    }
    auto* record = static_cast<glib::ImageRecord*>(context.images.items[0]);
    std::printf("%d x %d, %d bits: %.2f ms\n", record->width, record->height, record->bitsPerPixel,
                std::chrono::duration<double, std::milli>(end - start).count());
    void* pixels = record->pixels;
    record->~ImageRecord();
    ::operator delete(record);
    std::free(pixels);
    context.images.count = 0;
  }
  std::free(context.images.items);
  std::printf("resident before the loads %ld KB, peak during them %ld KB: %ld KB more\n", residentBefore,
              statusKilobytes("VmHWM"), statusKilobytes("VmHWM") - residentBefore);
  return 0;
}
