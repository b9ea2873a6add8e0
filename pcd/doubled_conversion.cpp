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

// Runs of pixels whose planes are made a band of rows at a time: the band
// that holds a run's first row is made unless it is the one at hand, and the
// run is converted as far as that band goes.
class BandRuns : public PixelRuns {
 public:
  void convert(std::uint32_t begin, std::uint32_t end) final {
    while (begin < end) {
      const std::uint32_t row = begin / width_;
      if (row < made_.first || row >= made_.end) {
        made_ = {row, height_ - row > bandRows ? row + bandRows : height_};
        makeBand(made_);
      }
      const std::uint32_t stop = end < made_.end * width_ ? end : made_.end * width_;
      convertInBand(begin, stop, begin - std::size_t{made_.first} * width_);
      begin = stop;
    }
  }

 protected:
  BandRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), bitmap_(bitmap), bitsPerPixel_(bitsPerPixel) {}
  ~BandRuns() = default;

  // Makes the band's planes for the picture's `rows`.
  virtual void makeBand(RowRange rows) = 0;
  // Converts the pixels [begin, stop), which start `inBand` samples into the
  // band, through pixels().
  virtual void convertInBand(std::uint32_t begin, std::uint32_t stop, std::size_t inBand) = 0;

  void pixels(std::uint32_t begin, std::uint32_t stop, const std::uint8_t* luma, const std::uint8_t* chroma1,
              const std::uint8_t* chroma2) {
    const std::size_t pixelBytes = bitsPerPixel_ == 32 ? 4 : 3;
    yccToPixels(bitmap_ + std::size_t{begin} * pixelBytes, bitsPerPixel_, stop - begin, luma, chroma1, chroma2);
  }

  const std::uint32_t width_, height_;

 private:
  std::uint8_t* bitmap_;
  std::int32_t bitsPerPixel_;
  RowRange made_{0, 0};
};

class DoubledRuns final : public BandRuns {
 public:
  DoubledRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, const HalfSizePlanes& planes, DoublingShift shift,
              std::uint8_t* band)
      : BandRuns(bitmap, bitsPerPixel, 2 * planes.width, 2 * planes.height),
        planes_(planes),
        shift_(shift),
        parts_(band, width_) {}

 private:
  void makeBand(RowRange rows) override {
    upsampleRows({planes_.luma, 0, planes_.lumaStride}, planes_.width, planes_.height, shift_, rows, parts_.luma,
                 width_);
    makeChroma(planes_.chroma1, rows, parts_.chroma1);
    makeChroma(planes_.chroma2, rows, parts_.chroma2);
  }

  void makeChroma(const std::uint8_t* plane, RowRange rows, std::uint8_t* out) {
    const RowRange intermediate = sourceRowsOf(rows, planes_.height, shift_);
    upsampleRows({plane, 0, planes_.chromaStride}, planes_.width / 2, planes_.height / 2, shift_, intermediate,
                 parts_.intermediate, planes_.width);
    upsampleRows({parts_.intermediate, intermediate.first, planes_.width}, planes_.width, planes_.height, shift_,
                 rows, out, width_);
  }

  void convertInBand(std::uint32_t begin, std::uint32_t stop, std::size_t inBand) override {
    pixels(begin, stop, parts_.luma + inBand, parts_.chroma1 + inBand, parts_.chroma2 + inBand);
  }

  HalfSizePlanes planes_;
  DoublingShift shift_;
  BandParts parts_;
};

// The chroma planes doubled once, a band at a time; luma read where it lies.
class ChromaDoubledRuns final : public BandRuns {
 public:
  ChromaDoubledRuns(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                    std::uint8_t* band)
      : BandRuns(bitmap, bitsPerPixel, width, height),
        luma_(luma),
        chroma1_(chroma1),
        chroma2_(chroma2),
        band1_(band),
        band2_(band + partBytes(bandRows, width)) {}

 private:
  void makeBand(RowRange rows) override {
    upsampleRows({chroma1_, 0, width_}, width_ / 2, height_ / 2, DoublingShift::none, rows, band1_, width_);
    upsampleRows({chroma2_, 0, width_}, width_ / 2, height_ / 2, DoublingShift::none, rows, band2_, width_);
  }

  void convertInBand(std::uint32_t begin, std::uint32_t stop, std::size_t inBand) override {
    pixels(begin, stop, luma_ + begin, band1_ + inBand, band2_ + inBand);
  }

  const std::uint8_t* luma_;
  const std::uint8_t* chroma1_;
  const std::uint8_t* chroma2_;
  std::uint8_t* band1_;
  std::uint8_t* band2_;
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
