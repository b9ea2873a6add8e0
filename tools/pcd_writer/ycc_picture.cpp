/*
 * Changes the size of pictures and converts RGB into a full-size luminance plane with two
 * chrominance planes of half the width and height. Going down, each plane is box averaged on its
 * own; going up, each is handed to the decoder's own upsampler, so a prediction made here follows
 * the decoder. RGB is converted pixel by pixel at full size, and only then is its chrominance
 * halved by the same averaging. Halving and doubling trust the picture's width and height, so the
 * planes must have matching sizes.
 */
#include "tools/pcd_writer/pcd_writer.h"

#include "pcd/plane_upsampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pcdwriter {
namespace {

// An odd last column or row is left out of the result, since the halved sizes round down.
std::vector<std::uint8_t> halvePlane(const std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t halfWidth = width / 2;
  const std::uint32_t halfHeight = height / 2;
  std::vector<std::uint8_t> half(std::size_t(halfWidth) * halfHeight);
  for (std::uint32_t y = 0; y < halfHeight; ++y) {
    const std::uint8_t* top = &plane[std::size_t(2 * y) * width];
    const std::uint8_t* bottom = top + width;
    for (std::uint32_t x = 0; x < halfWidth; ++x) {
      unsigned sum = top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1];
      // Adding 2 rounds to nearest, halves upward: 10, 10, 11, 11 sum to 42 and give 44 / 4 = 11.
      half[std::size_t(y) * halfWidth + x] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  }
  return half;
}

// The source in the top-left corner of a plane of twice its size, doubled in
// place there, as the decoder does it.
std::vector<std::uint8_t> doublePlane(const std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t stride = 2 * width;
  std::vector<std::uint8_t> doubled(std::size_t(stride) * 2 * height);
  // Rows move apart to the doubled stride: with width 4, source row 1 starts at sample 4 and goes
  // to sample 8. upsample2x is given that stride.
  for (std::uint32_t y = 0; y < height; ++y)
    std::copy_n(&plane[std::size_t(y) * width], width, &doubled[std::size_t(y) * stride]);
  pcd::upsample2x(width, height, stride, doubled.data());
  return doubled;
}

// Rounds first, then clamps, so 254.6 becomes 255 and -3.2 becomes 0. The long bounds match the
// type lround returns.
std::uint8_t clampToByte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

// Planes start out zeroed. The chrominance sizes round down, and widening to size_t before
// multiplying keeps large products from overflowing 32 bits.
YccPicture::YccPicture(std::uint32_t width, std::uint32_t height)
    : width(width),
      height(height),
      luma(std::size_t(width) * height),
      chroma1(std::size_t(width / 2) * (height / 2)),
      chroma2(std::size_t(width / 2) * (height / 2)) {}

bool YccPicture::operator==(const YccPicture& other) const {
  return width == other.width && height == other.height && luma == other.luma && chroma1 == other.chroma1 &&
         chroma2 == other.chroma2;
}

YccPicture downscale(const YccPicture& picture) {
  YccPicture half;
  half.width = picture.width / 2;
  half.height = picture.height / 2;
  half.luma = halvePlane(picture.luma, picture.width, picture.height);
  half.chroma1 = halvePlane(picture.chroma1, picture.chromaWidth(), picture.chromaHeight());
  half.chroma2 = halvePlane(picture.chroma2, picture.chromaWidth(), picture.chromaHeight());
  return half;
}

YccPicture upsample(const YccPicture& picture) {
  YccPicture doubled;
  doubled.width = 2 * picture.width;
  doubled.height = 2 * picture.height;
  doubled.luma = doublePlane(picture.luma, picture.width, picture.height);
  doubled.chroma1 = doublePlane(picture.chroma1, picture.chromaWidth(), picture.chromaHeight());
  doubled.chroma2 = doublePlane(picture.chroma2, picture.chromaWidth(), picture.chromaHeight());
  return doubled;
}

YccPicture downscaleTo(const YccPicture& picture, std::uint32_t width) {
  if (width == 0 || width > picture.width) throw std::invalid_argument("downscaleTo: cannot reach that width");
  YccPicture result = picture;
  while (result.width > width) result = downscale(result);
  // The loop halves until it reaches or passes the width. From 3072, a width of 768 takes two
  // steps, while 1000 ends at 768 and is refused.
  if (result.width != width) throw std::invalid_argument("downscaleTo: width is not a power-of-two fraction");
  return result;
}

// The decoder forms red = 1.3584 Y + 1.8215 (C2 - 137), blue = 1.3584 Y +
// 2.2179 (C1 - 156) and green = 1.3584 Y - 0.4302726 (C1 - 156) - 0.9271435
// (C2 - 137); solving green for Y gives the usual luma weights.
YccSample rgbToYcc(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  // Replacing the chrominance terms in the green equation by blue - 1.3584 Y and red - 1.3584 Y
  // leaves Y as the only unknown. The weights are about 0.194 and 0.509; white (255, 255, 255)
  // gives Y = 255 / 1.3584 = 187.7, stored as 188 with chrominance 156 and 137.
  const double blueWeight = 0.4302726 / 2.2179;
  const double redWeight = 0.9271435 / 1.8215;
  const double lumaScale = 1.3584 * (1.0 + blueWeight + redWeight);
  const double luma = (green + blueWeight * blue + redWeight * red) / lumaScale;
  const double lumaTerm = 1.3584 * luma;
  // Chrominance is derived from the unrounded luma, so the rounding of Y does not add to its
  // error.
  return {clampToByte(luma), clampToByte(156.0 + (blue - lumaTerm) / 2.2179),
          clampToByte(137.0 + (red - lumaTerm) / 1.8215)};
}

YccPicture rgbToYcc(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) {
  // A longer buffer is accepted and its excess bytes ignored.
  if (width % 2 != 0 || height % 2 != 0 || rgb.size() < std::size_t(width) * height * 3)
    throw std::invalid_argument("rgbToYcc: even sizes and 3 bytes per pixel");
  YccPicture picture(width, height);
  std::vector<std::uint8_t> fullChroma1(picture.luma.size()), fullChroma2(picture.luma.size());
  for (std::size_t i = 0; i < picture.luma.size(); ++i) {
    YccSample sample = rgbToYcc(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    picture.luma[i] = sample.luma;
    fullChroma1[i] = sample.chroma1;
    fullChroma2[i] = sample.chroma2;
  }
  picture.chroma1 = halvePlane(fullChroma1, width, height);
  picture.chroma2 = halvePlane(fullChroma2, width, height);
  return picture;
}

}  // namespace pcdwriter
