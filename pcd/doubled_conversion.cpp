// A band is a few rows of the doubled picture: luma doubled once from its
// plane, each chroma plane doubled into rows of the intermediate picture
// (the 16Base chroma at luma's size) and those doubled again. The band's
// planes are then converted by the conversion's row function, so the
// bitmap's bytes are those of yccToBitmap on the whole doubled planes; only
// rows near a band's edges are made twice over, in the intermediate.
#include "pcd/doubled_conversion.h"

#include "pcd/ycc_to_rgb.h"

namespace pcd {
namespace {

constexpr std::uint32_t bandRows = 16;
// The intermediate rows that bandRows doubled rows are made from, with the
// shift and the clamp at the bottom edge: at most bandRows / 2 + 2.
constexpr std::uint32_t intermediateRows = bandRows / 2 + 3;
// Room for the byte a row shifted across writes after itself, rounded to
// keep every part of the block on a cache line.
constexpr std::size_t tailBytes = 64;

std::size_t partBytes(std::uint32_t rows, std::uint32_t width) {
  return (std::size_t{rows} * width + tailBytes + 63) / 64 * 64;
}

// The parts of the band block for rows of `width` doubled samples.
struct BandParts {
  std::uint8_t* luma;
  std::uint8_t* chroma1;
  std::uint8_t* chroma2;
  std::uint8_t* intermediate;

  BandParts(std::uint8_t* band, std::uint32_t width) {
    const std::size_t part = partBytes(bandRows, width);
    luma = band;
    chroma1 = luma + part;
    chroma2 = chroma1 + part;
    intermediate = chroma2 + part;
  }
};

class DoubledRuns final : public PixelRuns {
 public:
  DoubledRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, const HalfSizePlanes& planes, DoublingShift shift,
              std::uint8_t* band)
      : bitmap_(bitmap),
        bitsPerPixel_(bitsPerPixel),
        pixelBytes_(bitsPerPixel == 32 ? 4 : 3),
        planes_(planes),
        shift_(shift),
        width_(2 * planes.width),
        height_(2 * planes.height),
        parts_(band, width_) {}

  void convert(std::uint32_t begin, std::uint32_t end) override {
    while (begin < end) {
      const std::uint32_t row = begin / width_;
      if (row < made_.first || row >= made_.end) makeBand(row);
      const std::uint32_t stop = end < made_.end * width_ ? end : made_.end * width_;
      const std::size_t inBand = begin - std::size_t{made_.first} * width_;
      yccToPixels(bitmap_ + std::size_t{begin} * pixelBytes_, bitsPerPixel_, stop - begin, parts_.luma + inBand,
                  parts_.chroma1 + inBand, parts_.chroma2 + inBand);
      begin = stop;
    }
  }

 private:
  void makeBand(std::uint32_t first) {
    made_ = {first, height_ - first > bandRows ? first + bandRows : height_};
    upsampleRows({planes_.luma, 0, planes_.lumaStride}, planes_.width, planes_.height, shift_, made_, parts_.luma,
                 width_);
    makeChroma(planes_.chroma1, parts_.chroma1);
    makeChroma(planes_.chroma2, parts_.chroma2);
  }

  void makeChroma(const std::uint8_t* plane, std::uint8_t* out) {
    const RowRange intermediate = sourceRowsOf(made_, planes_.height, shift_);
    upsampleRows({plane, 0, planes_.chromaStride}, planes_.width / 2, planes_.height / 2, shift_, intermediate,
                 parts_.intermediate, planes_.width);
    upsampleRows({parts_.intermediate, intermediate.first, planes_.width}, planes_.width, planes_.height, shift_,
                 made_, out, width_);
  }

  std::uint8_t* bitmap_;
  std::int32_t bitsPerPixel_;
  std::uint32_t pixelBytes_;
  HalfSizePlanes planes_;
  DoublingShift shift_;
  std::uint32_t width_, height_;
  BandParts parts_;
  RowRange made_{0, 0};
};

// The chroma planes doubled once, a band at a time; luma read where it lies.
class ChromaDoubledRuns final : public PixelRuns {
 public:
  ChromaDoubledRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                    std::uint8_t* band)
      : bitmap_(bitmap),
        bitsPerPixel_(bitsPerPixel),
        pixelBytes_(bitsPerPixel == 32 ? 4 : 3),
        width_(width),
        height_(height),
        luma_(luma),
        chroma1_(chroma1),
        chroma2_(chroma2),
        band1_(band),
        band2_(band + partBytes(bandRows, width)) {}

  void convert(std::uint32_t begin, std::uint32_t end) override {
    while (begin < end) {
      const std::uint32_t row = begin / width_;
      if (row < made_.first || row >= made_.end) makeBand(row);
      const std::uint32_t stop = end < made_.end * width_ ? end : made_.end * width_;
      const std::size_t inBand = begin - std::size_t{made_.first} * width_;
      yccToPixels(bitmap_ + std::size_t{begin} * pixelBytes_, bitsPerPixel_, stop - begin, luma_ + begin,
                  band1_ + inBand, band2_ + inBand);
      begin = stop;
    }
  }

 private:
  void makeBand(std::uint32_t first) {
    made_ = {first, height_ - first > bandRows ? first + bandRows : height_};
    upsampleRows({chroma1_, 0, width_}, width_ / 2, height_ / 2, DoublingShift::none, made_, band1_, width_);
    upsampleRows({chroma2_, 0, width_}, width_ / 2, height_ / 2, DoublingShift::none, made_, band2_, width_);
  }

  std::uint8_t* bitmap_;
  std::int32_t bitsPerPixel_;
  std::uint32_t pixelBytes_;
  std::uint32_t width_, height_;
  const std::uint8_t* luma_;
  const std::uint8_t* chroma1_;
  const std::uint8_t* chroma2_;
  std::uint8_t* band1_;
  std::uint8_t* band2_;
  RowRange made_{0, 0};
};

}  // namespace

std::size_t chromaDoubledBandBytes(std::uint32_t width) { return 2 * partBytes(bandRows, width); }

bool yccToBitmapChromaDoubled(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width,
                              std::uint32_t height, const std::uint8_t* luma, const std::uint8_t* chroma1,
                              const std::uint8_t* chroma2, std::uint8_t* band, const kelp::ProgressReporter& progress) {
  ChromaDoubledRuns runs(bitmap, bitsPerPixel, width, height, luma, chroma1, chroma2, band);
  return convertInRuns(width, height, runs, progress);
}

std::size_t doubledConversionBandBytes(std::uint32_t doubledWidth) {
  return 3 * partBytes(bandRows, doubledWidth) + partBytes(intermediateRows, doubledWidth / 2);
}

bool yccToBitmapDoubled(std::uint8_t* bitmap, std::int32_t bitsPerPixel, const HalfSizePlanes& planes,
                        DoublingShift shift, std::uint8_t* band, std::uint32_t reportedWidth,
                        std::uint32_t reportedHeight, const kelp::ProgressReporter& progress) {
  DoubledRuns runs(bitmap, bitsPerPixel, planes, shift, band);
  return convertInRuns(reportedWidth, reportedHeight, runs, progress);
}

}  // namespace pcd
