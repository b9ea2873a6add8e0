// A small, deliberately plain decoder for expected pixels in the tests:
// out-of-place doubling, the colour formula evaluated in double precision per
// sample, and a quarter turn by coordinates. It shares no code with the
// plug-in (and includes none of its headers), so the host-side tests may use
// it as well.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

using Plane = std::vector<std::uint8_t>;

// The 2w x 2h doubling of a packed w x h plane: even samples copied, odd ones
// rounded averages of their source neighbours, right and bottom edges
// repeated.
Plane doubled(const Plane& source, std::uint32_t w, std::uint32_t h);

// The tone curve, 351 entries.
std::uint8_t tone(int index);
// The tone index of one output component's sum: 0 below 0, 350 above 350,
// otherwise rounded half up.
int toneIndex(double sum);

struct Bgr {
  std::uint8_t blue, green, red;
};
// One PhotoYCC sample through the colour formula and the tone curve.
Bgr pixelOf(std::uint8_t luma, std::uint8_t chroma1, std::uint8_t chroma2);

// The bitmap of a picture stored as luma (w x h) and two chroma planes
// (w/2 x h/2, packed): chroma doubled, every pixel converted; 3 bytes per
// pixel (blue, green, red) or 4 (then 255).
std::vector<std::uint8_t> bitmapOf(const Plane& luma, const Plane& chroma1, const Plane& chroma2, std::uint32_t w,
                                   std::uint32_t h, int bytesPerPixel);

// The w x h bitmap turned by 90 (clockwise) or 270 degrees: h x w pixels.
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& bitmap, std::uint32_t w, std::uint32_t h,
                                 int bytesPerPixel, int degrees);

}  // namespace reference
