#include "plugin/decode_picture.h"

#include "image/image_record.h"
#include "image/rotate_image.h"
#include "pcd/doubled_conversion.h"
#include "pcd/layout.h"
#include "pcd/plane_reader.h"
#include "pcd/plane_upsampler.h"
#include "pcd/residual_decoder.h"
#include "pcd/ycc_to_rgb.h"
#include "platform/memory.h"
#include "plugin/progress.h"

#include <cstring>
#include <memory>
#include <new>

namespace kelp {
namespace {

struct ReleaseBlock {
  void operator()(std::uint8_t* block) const noexcept { platform::release(block); }
};
using HeapBlock = std::unique_ptr<std::uint8_t, ReleaseBlock>;

HeapBlock allocateBlock(std::size_t size) { return HeapBlock(static_cast<std::uint8_t*>(platform::allocate(size))); }

struct FileHeader {
  bool overview = false;
  std::uint32_t orientation = 0;
};

// The 6144-byte header is held only while its signature and orientation are
// taken from it. Returns RCOK, OMEM, or BADI for a short or foreign file.
ResultCode readHeader(VStream& stream, FileHeader& header) {
  const HeapBlock buffer = allocateBlock(pcd::headerSize);
  if (!buffer) return OMEM;
  if (stream.read(buffer.get(), pcd::headerSize, 1) != 1) return BADI;
  const std::uint8_t* bytes = buffer.get();
  header.overview =
      std::memcmp(bytes + pcd::overviewSignatureOffset, pcd::overviewSignature, pcd::signatureLength) == 0;
  if (!header.overview &&
      std::memcmp(bytes + pcd::pictureSignatureOffset, pcd::pictureSignature, pcd::signatureLength) != 0)
    return BADI;
  header.orientation = bytes[pcd::orientationOffset] & 3;
  return RCOK;
}

// Level 0 is the overview picture, which only an overview file holds (and it
// holds nothing else); levels beyond 6 do not exist. Both become Base.
std::uint32_t normalisedLevel(std::uint32_t level, bool overview) {
  if (overview) return pcd::overviewLevel;
  if (level == pcd::overviewLevel || level >= pcd::levelCount) return pcd::baseLevel;
  return level;
}

// Levels 4 to 6 are built up from the Base image data.
std::uint32_t imageDataOffset(std::uint32_t level) {
  return level >= pcd::fourBaseLevel ? pcd::baseDataOffset : pcd::levelTable[level].offset;
}

struct ReleasePlane {
  void operator()(std::uint8_t* block) const noexcept { platform::releasePlane(block); }
};
using PlaneBlock = std::unique_ptr<std::uint8_t, ReleasePlane>;

PlaneBlock allocatePlane(std::size_t size) {
  return PlaneBlock(static_cast<std::uint8_t*>(platform::allocatePlane(size)));
}

// 64Base is the doubled 16Base picture, which no file holds data for: its
// planes are those of 16Base and the last doubling is made a band at a time
// in the conversion.
bool doublesInTheConversion(std::uint32_t level) { return level == pcd::sixtyFourBaseLevel; }

// The planes' extent: every resolution step works in place in them, at one
// row stride. Up to 16Base that is the picture's width, luma's rows and
// chroma's half-size rows, which the conversion doubles a band at a time; a
// picture that lies on its side has full-size chroma planes, since the turn
// writes the turned planes into them. At 64Base the 16Base luma and the
// 16Base chroma before its doubling.
struct PlaneSize {
  std::uint32_t stride, lumaRows, chromaRows;
};

PlaneSize planeSizeOf(std::uint32_t level, std::uint32_t width, std::uint32_t height, bool turn) {
  if (doublesInTheConversion(level)) return {width / 2, height / 2, height / 4};
  return {width, height, turn ? height : height / 2};
}

// The band block of the conversion that doubles as it goes, allocated with
// the planes: 64Base's, and an upright lower level's.
std::size_t bandBytesOf(std::uint32_t level, std::uint32_t width, std::uint32_t height, bool turn) {
  if (doublesInTheConversion(level)) return pcd::doubledConversionBandBytes(width > height ? width : height);
  return turn ? 0 : pcd::chromaDoubledBandBytes(width);
}

// The three planes and, at 64Base, the conversion's band block, all
// allocated before the reading starts.
struct Planes {
  PlaneBlock chroma1;
  PlaneBlock chroma2;
  PlaneBlock luma;
  HeapBlock band;

  bool allocate(const PlaneSize& size, std::size_t bandBytes) {
    // The byte beyond each plane is never read or written.
    const std::size_t chromaBytes = std::size_t{size.stride} * size.chromaRows + 1;
    chroma1 = allocatePlane(chromaBytes);
    chroma2 = allocatePlane(chromaBytes);
    luma = allocatePlane(std::size_t{size.stride} * size.lumaRows + 1);
    if (!chroma1 || !chroma2 || !luma) return false;
    if (bandBytes != 0) band = allocateBlock(bandBytes);
    return bandBytes == 0 || band;
  }

  void upsample(std::uint32_t lumaWidth, std::uint32_t lumaHeight, std::uint32_t stride) {
    pcd::upsample2x(lumaWidth, lumaHeight, stride, luma.get());
    pcd::upsample2x(lumaWidth / 2, lumaHeight / 2, stride, chroma1.get());
    pcd::upsample2x(lumaWidth / 2, lumaHeight / 2, stride, chroma2.get());
  }

  void release() {
    chroma1.reset();
    chroma2.reset();
    luma.reset();
  }
};

// From the Base picture up to 4Base and 16Base, as far as the level needs:
// each step doubles the planes and adds a residual pass. `width` is the
// planes' row stride, the width of the picture the passes build up to.
ResultCode climbToLevel(VStream& stream, std::uint32_t level, std::uint32_t width, Planes& planes,
                        const ProgressReporter& progress) {
  if (level < pcd::fourBaseLevel) return RCOK;
  planes.upsample(768, 512, width);
  if (!stream.seek(static_cast<std::int32_t>(pcd::gapBeforeFourBase), VStream::fromCurrent)) return BADI;
  ResultCode status = pcd::decodeResiduals(stream, width, 1024, planes.luma.get(), planes.chroma1.get(),
                                           planes.chroma2.get(), progress);
  if (status != RCOK || level < pcd::sixteenBaseLevel) return status;

  planes.upsample(1536, 1024, width);
  // The 16Base section starts 12 sectors after the sector in which the 4Base
  // pass stopped reading.
  const std::int32_t stoppedAt = stream.tell();
  const std::int32_t sectionStart = (stoppedAt / static_cast<std::int32_t>(pcd::sectorSize) +
                                     static_cast<std::int32_t>(pcd::sectorsBeforeSixteenBase)) *
                                    static_cast<std::int32_t>(pcd::sectorSize);
  if (!stream.seek(sectionStart, VStream::fromStart)) return BADI;
  return pcd::decodeResiduals(stream, width, 2048, planes.luma.get(), planes.chroma1.get(), planes.chroma2.get(),
                               progress);
}

// The host's bitmap while the driver holds it. Whatever the hold is when the
// driver leaves goes back through freeBitmap, exactly once: the bitmap on a
// failure, null when allocBitmap gave none or once the host has the record.
class BitmapHold {
 public:
  BitmapHold(const LoadContext& context, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel)
      : context_(context), bitmap_(static_cast<std::uint8_t*>(context.allocBitmap(width, height, bitsPerPixel))) {}
  ~BitmapHold() { context_.freeBitmap(bitmap_); }
  BitmapHold(const BitmapHold&) = delete;
  BitmapHold& operator=(const BitmapHold&) = delete;

  std::uint8_t* get() const { return bitmap_; }
  void handOver() { bitmap_ = nullptr; }

 private:
  const LoadContext& context_;
  std::uint8_t* bitmap_;
};

// The image record from its allocation until the host's list holds it.
class RecordHold {
 public:
  RecordHold() : block_(platform::allocate(sizeof(glib::ImageRecord))) {}
  ~RecordHold() {
    if (record_ != nullptr) record_->~ImageRecord();
    platform::release(block_);
  }
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  bool allocated() const { return block_ != nullptr; }
  glib::ImageRecord* build(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::int32_t width,
                           std::int32_t height) {
    record_ = new (block_) glib::ImageRecord(bitmap, bitsPerPixel, width, height, 1);
    return record_;
  }
  void handOver() {
    record_ = nullptr;
    block_ = nullptr;
  }

 private:
  void* block_;
  glib::ImageRecord* record_ = nullptr;
};

// The planes that the conversion reads, each width x height samples in
// memory order.
struct ConversionPlanes {
  const std::uint8_t* luma;
  const std::uint8_t* chroma1;
  const std::uint8_t* chroma2;
};

// A picture that lies on its side is turned in its three 8-bit planes rather
// than in the bitmap: the conversion treats every pixel alike and in memory
// order, so converting the turned planes gives the bytes of the turned
// bitmap, with the same progress reports, and no second bitmap is needed.
// The chroma planes still hold their quarter-size samples, which are doubled
// straight into turned order. chroma2's samples are first copied into a
// small new block (a quarter plane), luma is turned into chroma2's buffer,
// chroma1 doubled and turned into luma's, and chroma2 doubled and turned
// from the copy into chroma1's: the turn needs a quarter of a plane more
// than the planes. False, with the planes untouched, when there is no memory
// for that block.
bool turnPlanesUpright(std::uint32_t orientation, Planes& planes, std::uint32_t width, std::uint32_t height,
                       ConversionPlanes& upright) {
  const std::uint32_t chromaWidth = width / 2, chromaHeight = height / 2;
  glib::VirtualBlock chroma2Samples;
  chroma2Samples.reset(platform::virtualAllocate(std::size_t{chromaWidth} * chromaHeight));
  if (chroma2Samples.get() == nullptr) return false;
  for (std::uint32_t y = 0; y < chromaHeight; ++y)
    std::memcpy(chroma2Samples.get() + std::size_t{y} * chromaWidth, planes.chroma2.get() + std::size_t{y} * width,
                chromaWidth);

  glib::RotateImage rotation;
  const int angle = glib::normalisedDegrees(glib::uprightAngle(orientation));
  rotation.rotateRightAngleInto(angle, planes.luma.get(), static_cast<std::int32_t>(width),
                                static_cast<std::int32_t>(height), 8, true, planes.chroma2.get());
  pcd::upsample2xTurned(chromaWidth, chromaHeight, width, planes.chroma1.get(), angle, planes.luma.get());
  pcd::upsample2xTurned(chromaWidth, chromaHeight, chromaWidth, chroma2Samples.get(), angle, planes.chroma1.get());
  upright = {planes.chroma2.get(), planes.luma.get(), planes.chroma1.get()};
  return true;
}

bool liesOnItsSide(std::uint32_t orientation) { return orientation == 1 || orientation == 3; }

// What the 64Base conversion doubles: the 16Base planes as they are, or
// turned upright into `turned` (which then holds all three), with the shift
// that the doubling of a turned picture takes.
struct DoublingSource {
  pcd::HalfSizePlanes planes;
  pcd::DoublingShift shift;
};

DoublingSource uprightHalfSizePlanes(const Planes& planes, const PlaneSize& size) {
  return {{planes.luma.get(), planes.chroma1.get(), planes.chroma2.get(), size.stride, size.lumaRows, size.stride,
           size.stride},
          pcd::DoublingShift::none};
}

// The 16Base planes of a 64Base picture that lies on its side, turned in one
// block of the three turned planes, after which the planes themselves are
// released: the block is a quarter smaller than the planes, and the bitmap is
// asked for after it. False, with the planes untouched, when there is no
// memory for the block.
bool turnHalfSizePlanesUpright(std::uint32_t orientation, Planes& planes, const PlaneSize& size,
                               glib::VirtualBlock& turned, DoublingSource& upright) {
  const std::uint32_t width = size.stride, height = size.lumaRows;
  const std::size_t lumaStride = glib::rowStride(static_cast<std::int32_t>(height), 8, true);
  const std::size_t chromaStride = glib::rowStride(static_cast<std::int32_t>(height / 2), 8, true);
  const std::size_t lumaBytes = lumaStride * width, chromaBytes = chromaStride * (width / 2);
  turned.reset(platform::virtualAllocate(lumaBytes + 2 * chromaBytes));
  if (turned.get() == nullptr) return false;

  const int angle = glib::normalisedDegrees(glib::uprightAngle(orientation));
  std::uint8_t* const turnedLuma = turned.get();
  std::uint8_t* const turnedChroma1 = turnedLuma + lumaBytes;
  std::uint8_t* const turnedChroma2 = turnedChroma1 + chromaBytes;
  auto turn = [&](const std::uint8_t* plane, std::uint32_t planeWidth, std::uint32_t planeHeight, std::uint8_t* to) {
    glib::turnSamples(angle, plane, static_cast<std::int32_t>(planeWidth), static_cast<std::int32_t>(planeHeight),
                      size.stride, to);
  };
  turn(planes.luma.get(), width, height, turnedLuma);
  turn(planes.chroma1.get(), width / 2, height / 2, turnedChroma1);
  turn(planes.chroma2.get(), width / 2, height / 2, turnedChroma2);
  planes.release();
  upright = {{turnedLuma, turnedChroma1, turnedChroma2, height, width, static_cast<std::uint32_t>(lumaStride),
              static_cast<std::uint32_t>(chromaStride)},
             angle == 90 ? pcd::DoublingShift::across : pcd::DoublingShift::down};
  return true;
}

ResultCode runPipeline(VStream& stream, LoadContext& context, std::uint32_t requestedLevel) {
  FileHeader header;
  ResultCode status = readHeader(stream, header);
  if (status != RCOK) return status;

  const std::uint32_t level = normalisedLevel(requestedLevel, header.overview);
  const auto width = static_cast<std::uint32_t>(pcd::levelTable[level].width);
  const auto height = static_cast<std::uint32_t>(pcd::levelTable[level].height);
  if (!stream.seek(static_cast<std::int32_t>(imageDataOffset(level)), VStream::fromStart)) return BADI;

  ProgressInfo info(height, context.progressUser, "loading...");
  const ProgressReporter progress{context.progress, &info,
                                  context.progress != nullptr ? progressInterval(width, height) : 0};
  if (progress.enabled()) progress.report(ProgressInfo::startReport);

  const bool turn = liesOnItsSide(header.orientation);
  const PlaneSize planeSize = planeSizeOf(level, width, height, turn);
  const bool doubling = doublesInTheConversion(level);
  Planes planes;
  if (!planes.allocate(planeSize, bandBytesOf(level, width, height, turn))) return OMEM;

  status = pcd::readPlanes(stream, level, planes.luma.get(), planes.chroma1.get(), planes.chroma2.get(),
                           planeSize.stride, height, progress);
  if (status == RCOK) status = climbToLevel(stream, level, planeSize.stride, planes, progress);
  if (progress.enabled()) progress.report(ProgressInfo::endReport);
  if (status != RCOK) return status;

  ConversionPlanes converted{planes.luma.get(), planes.chroma1.get(), planes.chroma2.get()};
  DoublingSource doubled = uprightHalfSizePlanes(planes, planeSize);
  glib::VirtualBlock turnedPlanes;
  bool turnedUpright = false;
  if (doubling) {
    turnedUpright = turn && turnHalfSizePlanesUpright(header.orientation, planes, planeSize, turnedPlanes, doubled);
  } else if (turn) {
    turnedUpright = turnPlanesUpright(header.orientation, planes, width, height, converted);
    if (!turnedUpright) {
      pcd::upsample2x(width / 2, height / 2, width, planes.chroma1.get());
      pcd::upsample2x(width / 2, height / 2, width, planes.chroma2.get());
    }
  }

  const std::int32_t bitsPerPixel = context.wants32Bit != 0 ? 32 : 24;
  BitmapHold bitmap(context, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), bitsPerPixel);
  if (bitmap.get() == nullptr) return OMEM;

  // A cancel here is reported as a bad picture: USRA belongs to the reading.
  // The step reports count pixels of the picture as stored, turned or not.
  const bool finished =
      doubling ? pcd::yccToBitmapDoubled(bitmap.get(), bitsPerPixel, doubled.planes, doubled.shift, planes.band.get(),
                                         width, height, progress)
      : turn   ? pcd::yccToBitmap(bitmap.get(), bitsPerPixel, width, height, converted.luma, converted.chroma1,
                                  converted.chroma2, progress)
               : pcd::yccToBitmapChromaDoubled(bitmap.get(), bitsPerPixel, width, height, converted.luma,
                                               converted.chroma1, converted.chroma2, planes.band.get(), progress);
  if (!finished) return BADI;
  // Without memory for the turn the picture was still converted, so that the
  // host sees the same bitmap request and reports as for a turn of the
  // bitmap that could not be had.
  if (turn && !turnedUpright) return IERR;

  // The delivered size of a turned picture is the stored one exchanged.
  const auto deliveredWidth = static_cast<std::int32_t>(turn ? height : width);
  const auto deliveredHeight = static_cast<std::int32_t>(turn ? width : height);

  // The driver keeps its hold on the bitmap until the host's list has the
  // record, so that a record that cannot be built or appended still gives
  // the bitmap back through freeBitmap.
  RecordHold record;
  if (!record.allocated()) return OMEM;
  glib::ImageRecord* built = record.build(bitmap.get(), bitsPerPixel, deliveredWidth, deliveredHeight);
  if (!append(context.images, built)) return OMEM;
  record.handOver();
  bitmap.handOver();
  return RCOK;
}

}  // namespace

ResultCode decodePicture(VStream& stream, LoadContext& context, std::uint32_t level) {
  try {
    return runPipeline(stream, context, level);
  } catch (...) {
    // gen::genlib_out_of_memory from the progress text, a residual pass's
    // tables or the record's construction; everything held was released on
    // the way out.
    return OMEM;
  }
}

}  // namespace kelp
