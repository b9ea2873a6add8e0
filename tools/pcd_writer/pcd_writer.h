// The PCD writer: makes Photo CD picture and overview files for the tests,
// benchmarks, fuzz seeds and the demo, since kelp has no licence to ship real
// pictures. A picture goes in as PhotoYCC planes (or RGB through rgbToYcc) at
// one of the level sizes; every lower level is its 2x2 box average.
//
//   auto file = pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 768, 512));
//   pcdwriter::writeFile("edges.pcd", file);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pcdwriter {

// One picture as the decoder holds it: luminance at width x height, the two
// chrominance planes at half the width and half the height. Rows are packed.
struct YccPicture {
  YccPicture() = default;
  YccPicture(std::uint32_t width, std::uint32_t height);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> luma, chroma1, chroma2;

  std::uint32_t chromaWidth() const { return width / 2; }
  std::uint32_t chromaHeight() const { return height / 2; }
  bool operator==(const YccPicture& other) const;
  bool operator!=(const YccPicture& other) const { return !(*this == other); }
};

// The 2x2 box average (rounded to nearest) of every plane: half the size.
YccPicture downscale(const YccPicture& picture);
// Repeated downscale until the picture is `width` wide; the width must be the
// picture's width divided by a power of two.
YccPicture downscaleTo(const YccPicture& picture, std::uint32_t width);

// The approximate inverse of the decoder's colour formula for one RGB pixel,
// rounded and clamped to 0..255 (the tone curve is taken as the identity).
struct YccSample {
  std::uint8_t luma, chroma1, chroma2;
};
YccSample rgbToYcc(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// A whole RGB picture (3 bytes per pixel, red first, rows packed; even width
// and height): luminance per pixel, chrominance averaged over each 2x2 block.
YccPicture rgbToYcc(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height);

// Procedural pictures that make faults show as wrong pixels. Each is defined
// on the unit square, so it can be made at any even size.
enum class Pattern {
  gradient,  // luminance ramps left to right, chroma1 top to bottom, chroma2 along the diagonal, full range
  edges,     // hard steps, a thin line and a diagonal edge, at odd sample positions
  texture,   // sample-to-sample checkerboard and hashed noise over a slow ramp
  patches,   // a 6 x 4 grid of RGB colour patches: greys, primaries, secondaries, black and white
  noise,     // hashed noise in every plane: wide histograms, large residual sections
  flat,      // one mid-grey value everywhere
};
YccPicture makePattern(Pattern pattern, std::uint32_t width, std::uint32_t height);
// "gradient", "edges", ... as listed above; nullopt for an unknown name.
std::optional<Pattern> patternNamed(const std::string& name);
std::vector<std::string> patternNames();

struct WriteOptions {
  std::uint8_t orientation = 0;  // the whole byte at 3586; the decoder uses its low two bits
  std::uint8_t filler = 0;       // every byte that the layout leaves free
  // 0: the file ends just past its last data. Otherwise the file is padded
  // with `filler` or cut to exactly this size.
  std::uint32_t fileSize = 0;
  // Cuts the finished file to this many bytes (a damaged file).
  std::optional<std::uint32_t> truncateAt;
};

// A picture file. The source is 768 x 512 (levels 1 to 3).
std::vector<std::uint8_t> writePicture(const YccPicture& source, const WriteOptions& options = {});
// An overview file: "PCD_OPA" and one 96 x 64 picture at 10240. The source is
// any level size from 96 x 64 up; it is downscaled to 96 x 64.
std::vector<std::uint8_t> writeOverview(const YccPicture& source, const WriteOptions& options = {});

// The level-`level` picture (1 to 3) that a file written from `source` with
// `options` holds.
YccPicture expectedPicture(const YccPicture& source, int level, const WriteOptions& options = {});

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pcdwriter
