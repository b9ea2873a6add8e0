// Procedural pictures. Positions are fractions of the picture size, nudged to
// odd sample positions where an edge should fall between two source samples
// of the next lower level.
#include "tools/pcd_writer/pcd_writer.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace pcdwriter {
namespace {

struct PatternName {
  Pattern pattern;
  const char* name;
};
// Serves both patternNamed and patternNames. A new pattern needs a row here to be found by name,
// and a case in makePattern to be drawn.
constexpr PatternName patternTable[] = {
    {Pattern::gradient, "gradient"}, {Pattern::edges, "edges"}, {Pattern::texture, "texture"},
    {Pattern::patches, "patches"},   {Pattern::noise, "noise"}, {Pattern::flat, "flat"},
};

// A well-mixed 32-bit value for each sample of each plane.
std::uint32_t sampleHash(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
  // The value depends on nothing but the position and the plane, so a pattern comes out the same
  // on each run. The products wrap modulo 2^32, which unsigned arithmetic allows.
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ (plane + 1) * 0xC2B2AE3Du;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

std::uint8_t toByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// Width 768 at 0.37 gives 284, made odd as 285. An edge there separates samples 284 and 285, which
// share one 2x2 box when the picture is halved, so the lower level gets a mixed value.
std::uint32_t oddPosition(std::uint32_t size, double fraction) {
  return static_cast<std::uint32_t>(size * fraction) | 1u;
}

// Fills a plane of width x height with f(x, y).
template <typename SampleFunction>
void fillPlane(std::vector<std::uint8_t>& plane, std::uint32_t width, std::uint32_t height, SampleFunction f) {
  // The plane must already have width x height samples; it is not resized here.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) plane[std::size_t(y) * width + x] = f(x, y);
}

// Full range ramps: 0 at one end, 255 at the other.
std::uint8_t ramp(std::uint32_t position, std::uint32_t length) {
  // A length of one would divide by zero below.
  if (length <= 1) return 0;
  // Adding half the divisor rounds to nearest: position 384 of 768 gives (97920 + 383) / 767 =
  // 128, and position 767 gives 255.
  return static_cast<std::uint8_t>((position * 255u + (length - 1) / 2) / (length - 1));
}

void makeGradient(YccPicture& p) {
  const std::uint32_t cw = p.chromaWidth(), ch = p.chromaHeight();
  fillPlane(p.luma, p.width, p.height, [&](std::uint32_t x, std::uint32_t) { return ramp(x, p.width); });
  fillPlane(p.chroma1, cw, ch, [&](std::uint32_t, std::uint32_t y) { return ramp(y, ch); });
  // x + y runs from 0 to cw + ch - 2, so a length of cw + ch - 1 puts 255 exactly in the
  // bottom-right corner.
  fillPlane(p.chroma2, cw, ch, [&](std::uint32_t x, std::uint32_t y) { return ramp(x + y, cw + ch - 1); });
}

void makeEdges(YccPicture& p) {
  const std::uint32_t w = p.width, h = p.height;
  const std::uint32_t step = oddPosition(w, 0.37), band0 = oddPosition(h, 0.6), band1 = oddPosition(h, 0.8);
  const std::uint32_t line = oddPosition(w, 0.5), rule = oddPosition(h, 0.25);
  fillPlane(p.luma, w, h, [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    // The order of the tests sets which shape wins: the vertical line crosses everything, the
    // horizontal one comes next, then the corner triangle, then the steps.
    if (x == line) return 255;
    if (y == rule) return 0;
    // This is x / w + y / h > 1.5 multiplied out by w * h, which selects the bottom-right corner.
    // The 64-bit products leave room for large sizes.
    if (std::uint64_t(x) * h + std::uint64_t(y) * w > std::uint64_t(w) * h * 3 / 2) return 10;
    std::uint8_t value = x >= step ? 220 : 40;
    // Inside the band the step is inverted: 220 becomes 35 and 40 becomes 215.
    return (y >= band0 && y < band1) ? static_cast<std::uint8_t>(255 - value) : value;
  });
  const std::uint32_t cw = p.chromaWidth(), ch = p.chromaHeight();
  const std::uint32_t split1 = oddPosition(cw, 0.55), split2 = oddPosition(ch, 0.45);
  fillPlane(p.chroma1, cw, ch, [&](std::uint32_t x, std::uint32_t) -> std::uint8_t { return x >= split1 ? 200 : 60; });
  fillPlane(p.chroma2, cw, ch, [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    if (x + y < ch / 3) return 250;
    return y >= split2 ? 70 : 200;
  });
}

void makeTexture(YccPicture& p) {
  const std::uint32_t w = p.width;
  fillPlane(p.luma, w, p.height, [&](std::uint32_t x, std::uint32_t y) {
    int slow = 80 + static_cast<int>(std::uint64_t(x) * 96 / w);
    // Each 2x2 box holds two samples of +40 and two of -40, so the checker cancels out in the next
    // lower level and is left to the finer one.
    int checker = ((x + y) & 1) ? 40 : -40;
    // The cast must come before the subtraction, or a remainder below 16 would wrap as unsigned.
    // The grain is -16 to 16, which keeps the sum between 24 and 231, clear of the clamp.
    int grain = static_cast<int>(sampleHash(x, y, 0) % 33) - 16;
    return toByte(slow + checker + grain);
  });
  const std::uint32_t cw = p.chromaWidth(), ch = p.chromaHeight();
  fillPlane(p.chroma1, cw, ch, [&](std::uint32_t x, std::uint32_t y) {
    // Vertical stripes one sample wide in this plane, horizontal ones in chroma2, around the
    // neutral values 156 and 137.
    return toByte(156 + ((x & 1) ? 30 : -30) + static_cast<int>(sampleHash(x, y, 1) % 17) - 8);
  });
  fillPlane(p.chroma2, cw, ch, [&](std::uint32_t x, std::uint32_t y) {
    return toByte(137 + ((y & 1) ? 30 : -30) + static_cast<int>(sampleHash(x, y, 2) % 17) - 8);
  });
}

struct Rgb {
  std::uint8_t red, green, blue;
};
// Read as four rows of six, the grid makePatches draws.
constexpr std::array<Rgb, 24> patchColours = {{
    {0, 0, 0},       {51, 51, 51},   {102, 102, 102}, {153, 153, 153}, {204, 204, 204}, {255, 255, 255},
    {255, 0, 0},     {0, 255, 0},    {0, 0, 255},     {0, 255, 255},   {255, 0, 255},   {255, 255, 0},
    {128, 0, 0},     {0, 128, 0},    {0, 0, 128},     {0, 128, 128},   {128, 0, 128},   {128, 128, 0},
    {255, 128, 0},   {224, 172, 140}, {96, 64, 160},  {40, 160, 96},   {200, 40, 80},   {16, 24, 32},
}};

void makePatches(YccPicture& p) {
  const std::uint32_t columns = 6, rows = 4;
  std::vector<std::uint8_t> rgb(std::size_t(p.width) * p.height * 3);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::uint32_t x = 0; x < p.width; ++x) {
      // Integer division picks the cell. In a 768 x 512 picture, x = 128 is column 1 and y = 128
      // is row 1, so the index is 1 * 6 + 1 = 7, pure green.
      const Rgb& colour = patchColours[(y * rows / p.height) * columns + x * columns / p.width];
      std::uint8_t* pixel = &rgb[(std::size_t(y) * p.width + x) * 3];
      pixel[0] = colour.red;
      pixel[1] = colour.green;
      pixel[2] = colour.blue;
    }
  }
  // Replaces the whole picture. The chrominance is averaged down from full size, so a patch edge
  // inside a 2x2 box gives mixed chrominance.
  p = rgbToYcc(rgb, p.width, p.height);
}

void makeNoise(YccPicture& p) {
  // The plane number passed to the hash gives each plane its own noise.
  fillPlane(p.luma, p.width, p.height, [](std::uint32_t x, std::uint32_t y) { return toByte(sampleHash(x, y, 0) & 255); });
  const std::uint32_t cw = p.chromaWidth(), ch = p.chromaHeight();
  fillPlane(p.chroma1, cw, ch, [](std::uint32_t x, std::uint32_t y) { return toByte(sampleHash(x, y, 1) & 255); });
  fillPlane(p.chroma2, cw, ch, [](std::uint32_t x, std::uint32_t y) { return toByte(sampleHash(x, y, 2) & 255); });
}

// With chrominance at 156 and 137 the colour terms of the decoder's formula are zero, so the
// picture is an even grey.
void makeFlat(YccPicture& p) {
  std::fill(p.luma.begin(), p.luma.end(), 128);
  std::fill(p.chroma1.begin(), p.chroma1.end(), 156);
  std::fill(p.chroma2.begin(), p.chroma2.end(), 137);
}

}  // namespace

YccPicture makePattern(Pattern pattern, std::uint32_t width, std::uint32_t height) {
  // Each chrominance sample stands for a 2x2 block of luminance, so an odd size would leave
  // luminance samples without one.
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0)
    throw std::invalid_argument("makePattern: sizes must be even and at least 2");
  YccPicture picture(width, height);
  switch (pattern) {
    case Pattern::gradient: makeGradient(picture); break;
    case Pattern::edges: makeEdges(picture); break;
    case Pattern::texture: makeTexture(picture); break;
    case Pattern::patches: makePatches(picture); break;
    case Pattern::noise: makeNoise(picture); break;
    case Pattern::flat: makeFlat(picture); break;
  }
  return picture;
}

std::optional<Pattern> patternNamed(const std::string& name) {
  // Names must match exactly, including case; an unknown one gives an empty result instead of an
  // exception.
  for (const PatternName& entry : patternTable)
    if (name == entry.name) return entry.pattern;
  return std::nullopt;
}

std::vector<std::string> patternNames() {
  std::vector<std::string> names;
  for (const PatternName& entry : patternTable) names.push_back(entry.name);
  return names;
}

}  // namespace pcdwriter
