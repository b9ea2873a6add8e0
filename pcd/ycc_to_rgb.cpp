#include "pcd/ycc_to_rgb.h"

#include "pcd/tone_table.h"

namespace pcd {
namespace {

enum Component { red = 0, green = 1, blue = 2 };
constexpr int sectionSize = 256;

// One table per input plane, each with a section of 256 products per output
// component. Each entry is the product computed once in double precision, so
// a pixel's sums are exactly those of the formula evaluated term by term.
struct FactorTables {
  double luma[3 * sectionSize];
  double chroma1[3 * sectionSize];
  double chroma2[3 * sectionSize];

  FactorTables() {
    for (int i = 0; i < sectionSize; ++i) {
      const double y = 1.3584 * i;
      luma[red * sectionSize + i] = y;
      luma[green * sectionSize + i] = y;
      luma[blue * sectionSize + i] = y;
      chroma1[red * sectionSize + i] = 0.0;
      chroma1[green * sectionSize + i] = -0.4302726 * (i - 156);
      chroma1[blue * sectionSize + i] = 2.2179 * (i - 156);
      chroma2[red * sectionSize + i] = 1.8215 * (i - 137);
      chroma2[green * sectionSize + i] = -0.9271435 * (i - 137);
      chroma2[blue * sectionSize + i] = 0.0;
    }
  }

  std::uint8_t component(Component c, std::uint8_t y, std::uint8_t c1, std::uint8_t c2) const {
    const int section = c * sectionSize;
    const double sum = (chroma2[section + c2] + chroma1[section + c1]) + luma[section + y];
    return toneTable[toneIndex(sum)];
  }

  static int toneIndex(double sum) {
    if (sum < 0.0) return 0;
    if (sum <= largestToneIndex) return static_cast<int>(sum + 0.5);
    return largestToneIndex;
  }
};

}  // namespace

bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress) {
  const FactorTables factors;
  kelp::ProgressInfo& info = *progress.info;
  const std::uint32_t pixelCount = width * height;
  info.total = pixelCount;
  info.text = "prepare...";
  const std::uint32_t pixelInterval = progress.interval * width;
  if (pixelInterval != 0) progress.report(kelp::ProgressInfo::startReport);

  const std::uint32_t pixelBytes = bitsPerPixel == 32 ? 4 : 3;
  bool finished = true;
  for (std::uint32_t i = 0; i < pixelCount; ++i) {
    if (pixelInterval != 0 && i % pixelInterval == 0 && !progress.report(static_cast<std::int32_t>(i + 1))) {
      finished = false;
      break;
    }
    std::uint8_t* pixel = bitmap + static_cast<std::size_t>(i) * pixelBytes;
    pixel[0] = factors.component(blue, luma[i], chroma1[i], chroma2[i]);
    pixel[1] = factors.component(green, luma[i], chroma1[i], chroma2[i]);
    pixel[2] = factors.component(red, luma[i], chroma1[i], chroma2[i]);
    if (pixelBytes == 4) pixel[3] = 255;
  }

  if (pixelInterval != 0) progress.report(kelp::ProgressInfo::endReport);
  return finished;
}

}  // namespace pcd
