// How close the residual levels come to the picture they were made from,
// through the real library: a writer-made 16Base file is loaded at 4Base,
// 16Base and 64Base from memory, and each delivered bitmap must be clearly
// nearer to the source, converted at that size, than the Base picture merely
// enlarged to the same size. The PSNR of both is printed and recorded.
//
// The expected pictures come from the reference decoder (doubling and colour
// formula), not from the plug-in. At 64Base no picture finer than the source
// exists: the library doubles its 16Base result, so the target is the source
// doubled once with the reference doubling. A perfect 16Base decode then
// matches it exactly, whereas scaling the delivered picture back down by 2x2
// averages would blur both contenders alike and measure the averaging, not
// the decode.
#include "tests/support/host_harness.h"
#include "tests/support/reference_decoder.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace harness;
using Bytes = std::vector<std::uint8_t>;
using pcdwriter::Pattern;
using pcdwriter::YccPicture;

// Both PSNRs are in decibels over the blue, green and red bytes; the decoded
// picture must beat the enlarged Base by at least this much at every level.
constexpr double requiredGain = 3.0;

double psnr(const Bytes& delivered, const Bytes& expected) {
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    const int difference = int(delivered[i]) - int(expected[i]);
    squares += std::uint64_t(difference * difference);
  }
  if (squares == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 * double(delivered.size()) / double(squares));
}

// Every plane doubled `times` times with the reference doubling.
YccPicture enlarged(YccPicture picture, int times) {
  for (int i = 0; i < times; ++i) {
    YccPicture bigger;
    bigger.width = 2 * picture.width;
    bigger.height = 2 * picture.height;
    bigger.luma = reference::doubled(picture.luma, picture.width, picture.height);
    bigger.chroma1 = reference::doubled(picture.chroma1, picture.chromaWidth(), picture.chromaHeight());
    bigger.chroma2 = reference::doubled(picture.chroma2, picture.chromaWidth(), picture.chromaHeight());
    picture = std::move(bigger);
  }
  return picture;
}

// reference::pixelOf for whole pictures, remembered per sample triple: a
// 6144 x 4096 picture repeats its triples a great deal, and the conversion of
// its pixels one by one would cost most of the test's time.
class ReferenceConversion {
 public:
  ReferenceConversion() : known(std::size_t{1} << 24, 0) {}

  // 24-bit pixels (blue, green, red) of the picture, its chroma doubled with
  // the reference doubling.
  Bytes bgrOf(const YccPicture& picture) {
    const reference::Plane chroma1 = reference::doubled(picture.chroma1, picture.chromaWidth(), picture.chromaHeight());
    const reference::Plane chroma2 = reference::doubled(picture.chroma2, picture.chromaWidth(), picture.chromaHeight());
    Bytes bitmap(3 * picture.luma.size());
    for (std::size_t i = 0; i < picture.luma.size(); ++i) {
      const std::uint32_t pixel = pixelOf(picture.luma[i], chroma1[i], chroma2[i]);
      bitmap[3 * i] = std::uint8_t(pixel);
      bitmap[3 * i + 1] = std::uint8_t(pixel >> 8);
      bitmap[3 * i + 2] = std::uint8_t(pixel >> 16);
    }
    return bitmap;
  }

 private:
  static constexpr std::uint32_t converted = 1u << 24;

  std::uint32_t pixelOf(std::uint8_t luma, std::uint8_t chroma1, std::uint8_t chroma2) {
    // Chroma in the high bits: neighbouring pixels mostly differ in luma
    // only, and find their entries close together.
    std::uint32_t& entry = known[(std::uint32_t(chroma1) << 16) | (std::uint32_t(chroma2) << 8) | luma];
    if (entry == 0) {
      const reference::Bgr pixel = reference::pixelOf(luma, chroma1, chroma2);
      entry = converted | (std::uint32_t(pixel.red) << 16) | (std::uint32_t(pixel.green) << 8) | pixel.blue;
    }
    return entry;
  }

  std::vector<std::uint32_t> known;  // 0: not converted yet
};

// The source as it stands at one of the residual levels: box-averaged to
// 4Base, itself at 16Base, doubled at 64Base.
YccPicture sourceAtLevel(const YccPicture& source, int level) {
  if (level == 4) return pcdwriter::downscale(source);
  if (level == 5) return source;
  return enlarged(source, 1);
}

// The 24-bit bitmap that LoadImageData delivers for a request of exactly the
// level's size, which chooses that level.
Bytes loadedBitmap(const PluginLibrary& plugin, const Bytes& file, std::int32_t width, std::int32_t height) {
  resetCallbacks();
  HostContext context;
  context.setMemoryInput(file.data(), std::uint32_t(file.size()));
  context.setProgressCallback(false);
  SizeRequestBuffer request(width, height);
  const std::uint32_t result = plugin.loadImageData("", context.record(), request.record());
  EXPECT_EQ(codeText(result), codeText(RCOK));
  if (result != RCOK) return {};
  Bytes bitmap = deliveredBitmap(context, width, height, 24);
  resetCallbacks();
  return bitmap;
}

std::string decibels(double value) {
  if (std::isinf(value)) return "exact";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dB", value);
  return text;
}

std::string nameOf(Pattern pattern) {
  for (const std::string& name : pcdwriter::patternNames())
    if (pcdwriter::patternNamed(name) == pattern) return name;
  return "unnamed";
}

class DecodeFidelity : public PluginTest, public ::testing::WithParamInterface<Pattern> {
 protected:
  static ReferenceConversion& conversion() {
    static ReferenceConversion shared;
    return shared;
  }
};

TEST_P(DecodeFidelity, ResidualLevelsBeatTheEnlargedBase) {
  const std::string patternName = nameOf(GetParam());
  const YccPicture source = pcdwriter::makePattern(GetParam(), 3072, 2048);
  const pcdwriter::EncodedPicture encoded = pcdwriter::encodePicture(source);

  // The Base picture that the enlargements start from, as the library
  // delivers it.
  const YccPicture& base = encoded.levels[3];
  ASSERT_EQ(loadedBitmap(plugin, encoded.file, 768, 512),
            reference::bitmapOf(base.luma, base.chroma1, base.chroma2, base.width, base.height, 3));

  for (int level : {4, 5, 6}) {
    SCOPED_TRACE(::testing::Message() << patternName << ", level " << level);
    const int enlargements = level - 3;
    const std::int32_t width = 768 << enlargements, height = 512 << enlargements;
    const Bytes target = conversion().bgrOf(sourceAtLevel(source, level));
    const Bytes delivered = loadedBitmap(plugin, encoded.file, width, height);
    ASSERT_EQ(delivered.size(), target.size());
    const double decoded = psnr(delivered, target);
    const double upsampledBase = psnr(conversion().bgrOf(enlarged(base, enlargements)), target);

    std::printf("    %s, level %d (%d x %d): %s decoded, %s upsampled Base\n", patternName.c_str(), level, width,
                height, decibels(decoded).c_str(), decibels(upsampledBase).c_str());
    const std::string key = "level" + std::to_string(level);
    RecordProperty(key + "DecodedPsnr", decibels(decoded));
    RecordProperty(key + "UpsampledBasePsnr", decibels(upsampledBase));
    EXPECT_GT(decoded, upsampledBase + requiredGain);
  }
}

// Pictures with detail that the Base cannot hold: hard steps and thin lines,
// and sample-to-sample texture. (A smooth gradient gains little at 4Base,
// where only luminance is corrected, because the enlarged Base already
// predicts it well.)
INSTANTIATE_TEST_SUITE_P(Patterns, DecodeFidelity, ::testing::Values(Pattern::edges, Pattern::texture),
                         [](const ::testing::TestParamInfo<Pattern>& info) { return nameOf(info.param); });

}  // namespace
