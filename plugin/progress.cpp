#include "plugin/progress.h"

#include <cmath>

namespace kelp {

namespace {

// Pictures below this many pixels are too quick to be worth a report.
constexpr std::uint32_t smallestReportedPicture = 90000;

}  // namespace

std::uint32_t progressStep(std::uint32_t pixelCount) {
  if (pixelCount < smallestReportedPicture) return 0;
  const std::int64_t beyond = static_cast<std::int64_t>(pixelCount) - smallestReportedPicture;
  const double parts = std::sqrt(static_cast<double>(beyond)) * 0.009;
  const auto step = static_cast<std::uint32_t>(parts);
  return step >= 2 ? step : 0;
}

std::uint32_t progressInterval(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t pixelCount = width * height;
  const std::uint32_t step = progressStep(pixelCount);
  if (step == 0 || width == 0) return 0;
  // Dividing the pixel count first, then by the width, is the rule hosts
  // have seen; it can differ from height / step.
  return pixelCount / step / width;
}

}  // namespace kelp
