/*
 * Copies one row of a blue-first picture into the caller's buffer, swapping the first and third
 * bytes of each pixel and keeping a fourth byte where there is one.
 */
#include "host/output/strip_rows.h"

namespace host::output {

void rowRedFirst(const Picture& picture, std::int32_t y, std::uint8_t* to) {
  const std::uint8_t* from = picture.row(y);
  if (picture.bitsPerPixel == 32) {
    for (std::int32_t x = 0; x < picture.width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
    return;
  }
  for (std::int32_t x = 0; x < picture.width; ++x, from += 3, to += 3) {
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
  }
}

}  // namespace host::output
