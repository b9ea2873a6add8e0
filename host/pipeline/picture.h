// A decoded picture in the host's hands: the bitmap the plug-in filled, owned
// here, with the description that came in its image record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace host {

struct FreeBlock {
  void operator()(std::uint8_t* block) const { std::free(block); }
};

struct Picture {
  std::unique_ptr<std::uint8_t, FreeBlock> pixels;  // from malloc (the host's bitmap)
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;  // 24: blue, green, red; 32: blue, green, red, 255
  std::size_t stride = 0;         // bytes per row, top row first

  std::size_t bytesPerPixel() const { return static_cast<std::size_t>(bitsPerPixel / 8); }
  std::uint8_t* row(std::int32_t y) const { return pixels.get() + static_cast<std::size_t>(y) * stride; }
};

}  // namespace host
