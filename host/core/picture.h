// A decoded picture in the host's hands: the bitmap the plug-in filled, owned
// here, with the description that came in its image record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace host {

// Gives a picture's pixels back the way they came: to `release` with the
// block's size (the host's bitmaps, host/pipeline/bitmap_memory.h), or to
// free when they came from malloc.
struct FreeBlock {
  void (*release)(void* block, std::size_t size) = nullptr;
  std::size_t size = 0;
  void operator()(std::uint8_t* block) const {
    if (release != nullptr)
      release(block, size);
    else
      std::free(block);
  }
};

struct Picture {
  std::unique_ptr<std::uint8_t, FreeBlock> pixels;  // the host's bitmap, or from malloc
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;  // 24: blue, green, red; 32: blue, green, red, 255
  std::size_t stride = 0;         // bytes per row, top row first

  std::size_t bytesPerPixel() const { return static_cast<std::size_t>(bitsPerPixel / 8); }
  std::uint8_t* row(std::int32_t y) const { return pixels.get() + static_cast<std::size_t>(y) * stride; }
};

}  // namespace host
