// Rows of the host's bitmap (blue first) as PNG and TIFF store them (red
// first), for the encoders that filter and compress a picture in strips.
#pragma once

#include "host/core/picture.h"

#include <cstddef>
#include <cstdint>

namespace host::output {

// The picture's row `y` red first into `to` (width x bytes per pixel bytes;
// a 32-bit picture keeps its fourth byte).
void rowRedFirst(const Picture& picture, std::int32_t y, std::uint8_t* to);

// Rows [first, end) of a picture cut into strips of `rowsPerStrip` rows.
struct StripRows {
  std::int32_t first = 0;
  std::int32_t end = 0;
};

inline std::size_t stripCount(std::int32_t height, std::int32_t rowsPerStrip) {
  return static_cast<std::size_t>((height + rowsPerStrip - 1) / rowsPerStrip);
}

inline StripRows stripRows(std::size_t strip, std::int32_t height, std::int32_t rowsPerStrip) {
  StripRows rows;
  rows.first = static_cast<std::int32_t>(strip) * rowsPerStrip;
  rows.end = rows.first + rowsPerStrip < height ? rows.first + rowsPerStrip : height;
  return rows;
}

// The rows of the first `done` strips, for the progress reports.
inline std::int32_t rowsOfStrips(std::size_t done, std::int32_t height, std::int32_t rowsPerStrip) {
  const std::int64_t rows = static_cast<std::int64_t>(done) * rowsPerStrip;
  return rows < height ? static_cast<std::int32_t>(rows) : height;
}

}  // namespace host::output
