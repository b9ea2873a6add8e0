/*
 * Builds the bitmap a test expects from a luma plane and two half-size chroma planes. bitmapOf
 * doubles both chroma planes to the size of the picture, then sends each pixel through pixelOf,
 * which forms three colour sums in double precision and takes each through toneIndex and tone. The
 * curve is parsed from its hex text at the first call of tone and kept for later calls. turned is
 * a separate last step on a finished bitmap; bitmapOf doesn't call it.
 */
#include "tests/support/reference_decoder.h"

#include <cstring>
#include <string>

namespace reference {

// Works in three passes whose order matters: the even rows come from the source, the odd rows
// between them from those even rows, and the last row from the one above it. With w above 0, h
// must be at least 1, because the last pass addresses row 2 * h - 1.
Plane doubled(const Plane& source, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t width = 2 * w;
  Plane out(static_cast<std::size_t>(width) * 2 * h);
  auto S = [&](std::uint32_t x, std::uint32_t y) -> unsigned { return source[y * w + x]; };
  auto D = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t& { return out[y * width + x]; };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      D(2 * x, 2 * y) = static_cast<std::uint8_t>(S(x, y));
      // Samples 10 and 13 give (10 + 13 + 1) / 2 = 12 between them. The last column has no right
      // neighbour and is averaged with itself, which repeats it.
      const unsigned right = x + 1 < w ? S(x + 1, y) : S(x, y);
      D(2 * x + 1, 2 * y) = static_cast<std::uint8_t>((S(x, y) + right + 1) / 2);
    }
  }
  for (std::uint32_t y = 0; y + 1 < h; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned above = D(x, 2 * y), below = D(x, 2 * y + 2);
      // Even columns have samples straight above and below. The last column is odd but has no
      // column x + 1 to read, so it too takes the vertical average.
      if (x % 2 == 0 || x == width - 1) {
        D(x, 2 * y + 1) = static_cast<std::uint8_t>((above + below + 1) / 2);
      } else {
        // From the four even-column neighbours, which are source samples.
        const unsigned sum = D(x - 1, 2 * y) + D(x - 1, 2 * y + 2) + D(x + 1, 2 * y) + D(x + 1, 2 * y + 2);
        // Rounds once over the sum. Neighbours 0, 1, 0, 0 give (1 + 2) / 4 = 0, whereas averaging
        // the already rounded values above (1) and below (0) would give 1.
        D(x, 2 * y + 1) = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  for (std::uint32_t x = 0; x < width; ++x) D(x, 2 * h - 1) = D(x, 2 * h - 2);
  return out;
}

namespace {

// The tone curve, sixteen values to a row from index 0.
const char* const toneRows =
    "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
    "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 20 "
    "21 22 23 24 25 26 27 28 29 2A 2B 2D 2E 2F 30 31 "
    "32 33 34 35 36 38 39 3A 3B 3C 3D 3E 3F 40 42 43 "
    "44 45 46 47 48 49 4A 4C 4D 4E 4F 50 51 52 53 54 "
    "56 57 58 59 5A 5B 5C 5D 5E 5F 61 62 63 64 65 66 "
    "67 68 69 6A 6B 6C 6E 6F 70 71 72 73 74 75 76 77 "
    "78 79 7A 7B 7C 7D 7E 7F 81 82 83 84 85 86 87 88 "
    "89 8A 8B 8C 8D 8E 8F 90 91 92 93 94 95 96 97 98 "
    "99 9A 9B 9C 9D 9E 9F A0 A1 A2 A3 A4 A5 A6 A7 A8 "
    "A9 AA AB AC AD AE AF B0 B0 B1 B2 B3 B4 B5 B6 B7 "
    "B8 B9 BA BB BC BD BE BF C0 C1 C1 C2 C3 C4 C5 C6 "
    "C7 C8 C9 C9 CA CB CC CD CE CF CF D0 D1 D2 D3 D3 "
    "D4 D5 D6 D7 D7 D8 D9 DA DA DB DC DD DD DE DF E0 "
    "E0 E1 E2 E2 E3 E4 E4 E5 E6 E6 E7 E8 E8 E9 EA EA "
    "EB EC EC ED ED EE EE EF F0 F0 F1 F1 F2 F2 F3 F3 "
    "F4 F4 F5 F5 F5 F6 F6 F7 F7 F7 F8 F8 F8 F9 F9 F9 "
    "F9 FA FA FA FA FB FB FB FB FB FC FC FC FC FC FD "
    "FD FD FD FD FD FD FD FD FD FD FD FD FE FE FE FE "
    "FE FE FE FE FE FE FE FE FE FE FE FE FE FE FE FF";  // then 255 up to 350

std::vector<std::uint8_t> parsedToneCurve() {
  std::vector<std::uint8_t> values;
  const std::string rows = toneRows;
  // Each value takes three characters, two digits and a space. The last has no space after it, so
  // the condition asks for two characters only.
  for (std::size_t at = 0; at + 1 < rows.size(); at += 3)
    values.push_back(static_cast<std::uint8_t>(std::stoul(rows.substr(at, 2), nullptr, 16)));
  // The text holds 320 values; this fills indexes 320 to 350.
  values.resize(351, 0xFF);
  return values;
}

}  // namespace

// An index outside 0 to 350 throws std::out_of_range; a negative one becomes a huge size_t first.
// toneIndex keeps to that range.
std::uint8_t tone(int index) {
  static const std::vector<std::uint8_t> curve = parsedToneCurve();
  return curve.at(static_cast<std::size_t>(index));
}

int toneIndex(double sum) {
  if (sum < 0.0) return 0;
  if (sum > 350.0) return 350;
  return static_cast<int>(sum + 0.5);
}

// Chroma values 156 and 137 make c1 and c2 zero, so all three sums are equal and the pixel is
// grey: luma 100 gives 135.84, index 136 and tone 145.
Bgr pixelOf(std::uint8_t luma, std::uint8_t chroma1, std::uint8_t chroma2) {
  // Each term is one double product; the chrominance terms are summed first
  // and the luminance term added last.
  const int c1 = chroma1 - 156;
  const int c2 = chroma2 - 137;
  const double y = 1.3584 * luma;
  const double red = (1.8215 * c2 + 0.0) + y;
  const double green = (-0.9271435 * c2 + -0.4302726 * c1) + y;
  const double blue = (0.0 + 2.2179 * c1) + y;
  return {tone(toneIndex(blue)), tone(toneIndex(green)), tone(toneIndex(red))};
}

// w and h must be even: w / 2 drops a remainder, and only then do the doubled planes match luma
// index for index.
std::vector<std::uint8_t> bitmapOf(const Plane& luma, const Plane& chroma1, const Plane& chroma2, std::uint32_t w,
                                   std::uint32_t h, int bytesPerPixel) {
  const Plane full1 = doubled(chroma1, w / 2, h / 2);
  const Plane full2 = doubled(chroma2, w / 2, h / 2);
  std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(w) * h * bytesPerPixel);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    const Bgr pixel = pixelOf(luma[i], full1[i], full2[i]);
    std::uint8_t* out = &bitmap[i * bytesPerPixel];
    out[0] = pixel.blue;
    out[1] = pixel.green;
    out[2] = pixel.red;
    if (bytesPerPixel == 4) out[3] = 255;
  }
  return bitmap;
}

// The result is h wide and w high, hence the row stride of h. Any degrees other than 90 is handled
// as 270. For a 3 x 2 bitmap at 90, source pixel (0, 1) lands at (0, 0).
std::vector<std::uint8_t> turned(const std::vector<std::uint8_t>& bitmap, std::uint32_t w, std::uint32_t h,
                                 int bytesPerPixel, int degrees) {
  // Turned clockwise, the picture's left column becomes its top row, read
  // from the bottom up; turned counter-clockwise, the right column becomes
  // the top row, read from the top down.
  std::vector<std::uint8_t> out(bitmap.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t newX = degrees == 90 ? h - 1 - y : y;
      const std::uint32_t newY = degrees == 90 ? x : w - 1 - x;
      std::memcpy(&out[(static_cast<std::size_t>(newY) * h + newX) * bytesPerPixel],
                  &bitmap[(static_cast<std::size_t>(y) * w + x) * bytesPerPixel], bytesPerPixel);
    }
  }
  return out;
}

}  // namespace reference
