/*
 * Turns the bytes of a picture file into a bitmap through plain stages that can also be called
 * singly. decodeLevel reads the coarse planes and, for the larger levels, alternates upsample2x,
 * which doubles the planes inside their own buffers, with decodeResiduals, which adds coded
 * corrections to the doubled samples. yccToBitmap then mixes the three planes into pixels, and
 * rotateRightAngle turns them if the orientation bits ask for it. The planes use the final width
 * as their stride from the start, so each doubling has room to grow. The stream position left by
 * one residual pass decides where the next one begins.
 */
#include "tests/support/exact_kernels.h"

#include "pcd/layout.h"
#include "pcd/plane_reader.h"
#include "pcd/residual_decoder.h"
#include "pcd/tone_table.h"
#include "stream/mem_stream.h"

#include <cstring>
#include <memory>

namespace exact {

// ---------------------------------------------------------------------------
// The residual pass as the section's layout describes it.

namespace {

using kelp::BADI;
using kelp::OMEM;
using kelp::RCOK;
using kelp::ResultCode;

// The code sits left-aligned in the upper 16 bits, and mask keeps its leading codeLength bits, so
// both can be compared directly with the top of the reader's window.
struct Entry {
  std::int32_t codeLength;
  std::uint32_t code;
  std::int8_t delta;
  std::uint32_t mask;
};
using Table = std::vector<Entry>;

// A byte is fetched only when fewer than 25 valid bits remain, a block only
// when a byte is needed and the previous block is used up, and no more blocks
// than the longest section of the pass takes.
class BitReader {
 public:
  BitReader(VStream& stream, std::uint32_t blockLimit) : stream_(stream), blocksLeft_(blockLimit) {}
  std::uint32_t window() const { return acc_; }
  // Drops n bits from the top of the window and refills it to at least 25 valid bits, enough for
  // the 24-bit sync test or a 16-bit code. n must stay below 32, as a full-width shift is
  // undefined, and must not exceed the valid bits. After a false return the window is only partly
  // filled and the pass has to be given up.
  bool shiftOut(std::uint32_t n) {
    acc_ <<= n;
    bits_ -= n;
    while (bits_ <= 24) {
      if (position_ == sizeof(block_)) {
        if (blocksLeft_ == 0) return false;
        --blocksLeft_;
        if (stream_.read(block_, sizeof(block_), 1) != 1) return false;
        position_ = 0;
      }
      // The new byte goes directly below the valid bits: with 20 left it is shifted up by 4 and
      // fills bits 11 to 4.
      acc_ |= static_cast<std::uint32_t>(block_[position_++]) << (24 - bits_);
      bits_ += 8;
    }
    return true;
  }

 private:
  VStream& stream_;
  std::uint32_t blocksLeft_;
  std::uint8_t block_[2048];
  // Starting at the end of the block makes the first shiftOut read one, and starting bits_ at 32
  // presents the zero window as full, so shiftOut(8) brings the first stream byte into the low
  // eight bits.
  std::uint32_t position_ = sizeof(block_);
  std::uint32_t acc_ = 0;
  std::uint32_t bits_ = 32;
};

// The sync pattern is 23 one bits followed by a zero; the low eight bits of the window are
// ignored.
bool startsWithSync(std::uint32_t window) { return (window & 0xFFFFFF00u) == 0xFFFFFE00u; }

// While only whole bytes are shifted, the newest byte is always in the low eight bits of the
// window, which is where each field is picked up.
ResultCode readTable(BitReader& reader, Table& table) {
  if (!reader.shiftOut(8)) return BADI;
  // The count is stored less one, so a table that was read has 1 to 256 entries and an empty one
  // means it was never read.
  table.resize((reader.window() & 0xFF) + 1);
  for (Entry& entry : table) {
    if (!reader.shiftOut(8)) return BADI;
    entry.codeLength = static_cast<std::int32_t>((reader.window() & 0xFF) + 1);
    // The stored length is also one less than the real one. Lengths above 16 would need more code
    // bits than the entry holds, and the limit keeps the mask shift below between 16 and 31.
    if (entry.codeLength > 16) return BADI;
    if (!reader.shiftOut(16)) return BADI;
    entry.code = reader.window() << 16;
    if (!reader.shiftOut(8)) return BADI;
    entry.delta = static_cast<std::int8_t>(reader.window() & 0xFF);
    // A length of 4 gives 1 << 28, less one 0x0FFFFFFF, inverted 0xF0000000: the top four bits.
    entry.mask = ~((1u << (32 - entry.codeLength)) - 1u);
  }
  return RCOK;
}

// Searches coarsely by bytes for 12 ones in the middle of the window, then bit by bit for the
// exact pattern. The byte steps can't jump over a sync, since its 23 ones contain 12 ones at 12
// successive positions and a step is only 8. On success the sync is at the top of the window, not
// yet consumed.
bool synchronise(BitReader& reader) {
  while ((reader.window() & 0x00FFF000u) != 0x00FFF000u)
    if (!reader.shiftOut(8)) return false;
  while (!startsWithSync(reader.window()))
    if (!reader.shiftOut(1)) return false;
  return true;
}

// The entries tried in stored order; the first whose masked window equals
// its code. -1 when none does.
int firstMatch(const Table& table, std::uint32_t window) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if ((window & table[i].mask) == (table[i].code & table[i].mask)) return static_cast<int>(i);
  return -1;
}

}  // namespace

ResultCode decodeResiduals(VStream& stream, std::uint32_t width, std::uint32_t passRows, std::uint8_t* luma,
                           std::uint8_t* chroma1, std::uint8_t* chroma2, const kelp::ProgressReporter& progress) {
  auto reader = std::make_unique<BitReader>(stream, pcd::longestSectionBlocks(width, passRows));
  Table tables[3];
  const std::uint32_t tableCount = width <= 1536 ? 1 : 3;
  for (std::uint32_t t = 0; t < tableCount; ++t)
    if (readTable(*reader, tables[t]) != RCOK) return BADI;
  // The last table byte is still in the window, so 32 bits go out to leave only fresh data. Two
  // shifts are used because one shift by 32 would be undefined.
  if (!reader->shiftOut(16) || !reader->shiftOut(16)) return BADI;

  // Rows are 3:2 and never reach past the stride; codes beyond the row, and
  // all codes of a row beyond the plane, are decoded and dropped.
  const std::uint32_t lumaRowWidth = passRows / 2 * 3 < width ? passRows / 2 * 3 : width;
  // Starting on a sync guarantees that the loop takes the row header branch first, which sets
  // table before a code is looked up.
  if (!synchronise(*reader)) return BADI;
  const Table* table = nullptr;
  std::uint8_t* sample = nullptr;
  std::uint32_t samplesLeft = 0;
  for (;;) {
    if (startsWithSync(reader->window())) {
      // The top byte is now the tail of the sync, followed by two selector bits, 13 row bits and
      // one more bit. The row is read before the next shift so that the end mark, a row number
      // equal to passRows, stops the pass without fetching further.
      if (!reader->shiftOut(16)) return BADI;
      const std::uint32_t rowNumber = (reader->window() >> 9) & 0x1FFF;
      if (rowNumber == passRows) break;
      if (!reader->shiftOut(8)) return BADI;
      const std::uint32_t selector = reader->window() >> 30;
      if (!reader->shiftOut(16)) return BADI;
      if (selector == 1) return BADI;
      const bool isLuma = selector == 0;
      table = &tables[isLuma ? 0 : selector - 1];
      // Chroma rows are refused here in a pass that carries the luma table alone.
      if (table->empty()) return BADI;
      std::uint8_t* plane = isLuma ? luma : selector == 2 ? chroma1 : chroma2;
      // Chroma planes have half the rows, so row numbers 10 and 11 both lead to chroma row 5.
      const std::uint32_t planeRow = isLuma ? rowNumber : rowNumber / 2;
      const std::uint32_t planeHeight = isLuma ? passRows : passRows / 2;
      if (planeRow < planeHeight) {
        sample = plane + static_cast<std::size_t>(planeRow) * width;
        samplesLeft = isLuma ? lumaRowWidth : lumaRowWidth / 2;
      } else {
        sample = nullptr;
        samplesLeft = 0;
      }
      continue;
    }
    const int match = firstMatch(*table, reader->window());
    if (match < 0) {
      // No code fits, so the rest of this row is abandoned and decoding resumes at the next sync,
      // which the next turn of the loop finds at the top of the window.
      if (!synchronise(*reader)) return BADI;
      continue;
    }
    const Entry& entry = (*table)[static_cast<std::size_t>(match)];
    if (samplesLeft > 0) {
      // The sum is formed as int and clamped, so 250 with a delta of 10 becomes 255 instead of
      // wrapping to 4.
      const int corrected = *sample + entry.delta;
      *sample++ = static_cast<std::uint8_t>(corrected < 0 ? 0 : corrected > 255 ? 255 : corrected);
      --samplesLeft;
    }
    if (!reader->shiftOut(static_cast<std::uint32_t>(entry.codeLength))) return BADI;
  }
  if (progress.enabled()) {
    const std::uint32_t total = progress.info->total;
    progress.report(static_cast<std::int32_t>(passRows == 2048 ? total : total / 2));
  }
  return RCOK;
}

// ---------------------------------------------------------------------------
// Doubling in place: every row widened bottom-up and right to left, then the
// rows in between, then the last row repeated.

void upsample2x(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t stride, std::uint8_t* plane) {
  if (sourceWidth == 0 || sourceHeight == 0) return;
  const std::uint32_t w = sourceWidth;
  const std::uint32_t width = 2 * w;
  // Output row 2y never lies above source row y, so working upwards overwrites only rows already
  // read. Row 0 is its own output, which is why the columns also run from the right: samples 10,
  // 13 become 10, 12, 13, 13.
  for (std::uint32_t y = sourceHeight; y-- > 0;) {
    const std::uint8_t* source = plane + static_cast<std::size_t>(y) * stride;
    std::uint8_t* output = plane + static_cast<std::size_t>(2 * y) * stride;
    const std::uint8_t last = source[w - 1];
    output[2 * w - 2] = last;
    output[2 * w - 1] = last;
    for (std::uint32_t x = w - 1; x-- > 0;) {
      const unsigned left = source[x], right = source[x + 1];
      output[2 * x] = static_cast<std::uint8_t>(left);
      output[2 * x + 1] = static_cast<std::uint8_t>((left + right + 1) >> 1);
    }
  }
  for (std::uint32_t y = 0; y + 1 < sourceHeight; ++y) {
    const std::uint8_t* above = plane + static_cast<std::size_t>(2 * y) * stride;
    const std::uint8_t* below = above + 2 * static_cast<std::size_t>(stride);
    std::uint8_t* row = const_cast<std::uint8_t*>(above) + stride;
    std::uint32_t x = 0;
    for (; x + 2 < width; x += 2) {
      const unsigned even = above[x] + below[x];
      row[x] = static_cast<std::uint8_t>((even + 1) >> 1);
      // Odd columns average the four original samples around them rather than the rounded
      // neighbours: 10 and 13 above with 20 and 22 below give (65 + 2) >> 2 = 16.
      row[x + 1] = static_cast<std::uint8_t>((even + above[x + 2] + below[x + 2] + 2) >> 2);
    }
    // The last two columns have no sample to their right and are averaged vertically only.
    row[x] = static_cast<std::uint8_t>((above[x] + below[x] + 1) >> 1);
    row[x + 1] = static_cast<std::uint8_t>((above[x + 1] + below[x + 1] + 1) >> 1);
  }
  std::uint8_t* lastEven = plane + static_cast<std::size_t>(2 * sourceHeight - 2) * stride;
  std::memcpy(lastEven + stride, lastEven, width);
}

// ---------------------------------------------------------------------------
// The colour conversion through three tables of 768 doubles built per call.

namespace {

// Rounds to the nearest entry and limits the index to 0 to 350, as the sums can fall below zero or
// run past the table's used range.
int toneIndex(double sum) {
  if (sum < 0.0) return 0;
  if (sum <= 350.0) return static_cast<int>(sum + 0.5);
  return 350;
}

}  // namespace

bool yccToBitmap(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                 const std::uint8_t* luma, const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                 const kelp::ProgressReporter& progress) {
  // Each table holds one section of 256 factors per colour, so the section start plus the sample
  // is the index.
  enum { red = 0, green = 256, blue = 512 };
  std::vector<double> lumaFactors(768), chroma1Factors(768), chroma2Factors(768);
  for (int i = 0; i < 256; ++i) {
    lumaFactors[red + i] = lumaFactors[green + i] = lumaFactors[blue + i] = 1.3584 * i;
    chroma1Factors[red + i] = 0.0;
    chroma1Factors[green + i] = -0.4302726 * (i - 156);
    chroma1Factors[blue + i] = 2.2179 * (i - 156);
    chroma2Factors[red + i] = 1.8215 * (i - 137);
    chroma2Factors[green + i] = -0.9271435 * (i - 137);
    chroma2Factors[blue + i] = 0.0;
  }
  // progress.info must not be null even when reporting is off, since its total and text are
  // written regardless.
  kelp::ProgressInfo& info = *progress.info;
  const std::uint32_t pixelCount = width * height;
  info.total = pixelCount;
  info.text = "prepare...";
  // An interval of zero switches all reports off and also keeps the modulo in the loop from
  // dividing by zero.
  const std::uint32_t pixelInterval = progress.interval * width;
  if (pixelInterval != 0) progress.report(kelp::ProgressInfo::startReport);
  const std::size_t pixelBytes = bitsPerPixel == 32 ? 4 : 3;
  bool finished = true;
  for (std::uint32_t i = 0; i < pixelCount; ++i) {
    // A refused report stops before this pixel is written; the end report is still sent, and the
    // caller gets false.
    if (pixelInterval != 0 && i % pixelInterval == 0 && !progress.report(static_cast<std::int32_t>(i + 1))) {
      finished = false;
      break;
    }
    auto component = [&](int section) {
      // The order of the additions is part of the result, because another order may round a double
      // differently. Luma 100 with chroma 156 and 137 sums to 135.84 in each section and selects
      // tone 136.
      const double sum = (chroma2Factors[section + chroma2[i]] + chroma1Factors[section + chroma1[i]]) +
                         lumaFactors[section + luma[i]];
      return pcd::toneTable[toneIndex(sum)];
    };
    std::uint8_t* pixel = bitmap + i * pixelBytes;
    pixel[0] = component(blue);
    pixel[1] = component(green);
    pixel[2] = component(red);
    if (pixelBytes == 4) pixel[3] = 255;
  }
  if (pixelInterval != 0) progress.report(kelp::ProgressInfo::endReport);
  return finished;
}

// ---------------------------------------------------------------------------
// The quarter turn, one pixel at a time in destination order.

namespace {

// Five pixels of 24 bits take 15 bytes packed and 16 aligned to four bytes.
std::size_t rowStride(std::int32_t width, std::int32_t bitsPerPixel, bool rowsAligned) {
  const std::size_t bits = static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel);
  return rowsAligned ? ((bits + 31) >> 3) & ~std::size_t{3} : (bits + 7) / 8;
}

}  // namespace

std::vector<std::uint8_t> rotateRightAngle(int angle, const std::uint8_t* pixels, std::int32_t width,
                                           std::int32_t height, std::int32_t bitsPerPixel, bool rowsAligned) {
  const std::int32_t newWidth = height, newHeight = width;
  const std::size_t sourceStride = rowStride(width, bitsPerPixel, rowsAligned);
  const std::size_t turnedStride = rowStride(newWidth, bitsPerPixel, rowsAligned);
  std::vector<std::uint8_t> turned(turnedStride * static_cast<std::size_t>(newHeight));
  const std::size_t pixelBytes = static_cast<std::size_t>(bitsPerPixel / 8);
  for (std::int32_t i = 0; i < newHeight; ++i) {
    for (std::int32_t j = 0; j < newWidth; ++j) {
      // For 90 the top destination row is the source's first column read from the bottom up; any
      // other angle is handled as 270, taking the last column from the top down. Pixels must be
      // whole bytes.
      const std::int32_t sourceRow = angle == 90 ? height - 1 - j : j;
      const std::int32_t sourceColumn = angle == 90 ? i : width - 1 - i;
      std::memcpy(&turned[static_cast<std::size_t>(i) * turnedStride + static_cast<std::size_t>(j) * pixelBytes],
                  pixels + static_cast<std::size_t>(sourceRow) * sourceStride +
                      static_cast<std::size_t>(sourceColumn) * pixelBytes,
                  pixelBytes);
    }
  }
  return turned;
}

// ---------------------------------------------------------------------------
// A whole load.

Decoded decodeLevel(const std::vector<std::uint8_t>& file, std::uint32_t level, std::int32_t bitsPerPixel) {
  Decoded decoded;
  if (file.size() < pcd::headerSize) {
    decoded.result = BADI;
    return decoded;
  }
  const bool overview = std::memcmp(file.data(), "PCD_OPA", 7) == 0;
  if (!overview && std::memcmp(file.data() + 2048, "PCD_IPI", 7) != 0) {
    decoded.result = BADI;
    return decoded;
  }
  const std::uint32_t orientation = file[pcd::orientationOffset] & 3;
  // An overview file is decoded at level 0 only; in other files a level outside 1 to 6 falls back
  // to 3.
  if (overview) level = 0;
  else if (level == 0 || level > 6) level = 3;
  const std::uint32_t width = static_cast<std::uint32_t>(pcd::levelTable[level].width);
  const std::uint32_t height = static_cast<std::uint32_t>(pcd::levelTable[level].height);

  VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
  const kelp::ProgressReporter noProgress{nullptr, nullptr, 0};
  // Levels from 4 up have no full set of samples of their own to read here, so they start from the
  // base data and are built up by doubling.
  const std::uint32_t dataOffset = level >= 4 ? pcd::baseDataOffset : pcd::levelTable[level].offset;
  std::vector<std::uint8_t> luma(std::size_t{width} * height + 1), chroma1(luma.size()), chroma2(luma.size());
  ResultCode status = stream.seek(static_cast<std::int32_t>(dataOffset), VStream::fromStart) ? RCOK : BADI;
  if (status == RCOK)
    status = pcd::readPlanes(stream, level, luma.data(), chroma1.data(), chroma2.data(), width, height, noProgress);
  // Chroma is doubled from half the luma size each time, so it stays at half size until the final
  // step.
  auto doubleAll = [&](std::uint32_t w, std::uint32_t h) {
    upsample2x(w, h, width, luma.data());
    upsample2x(w / 2, h / 2, width, chroma1.data());
    upsample2x(w / 2, h / 2, width, chroma2.data());
  };
  if (status == RCOK && level >= 4) {
    doubleAll(768, 512);
    // The residual data starts four blocks of 2048 bytes after the point where the plane reader
    // stopped.
    status = stream.seek(8192, VStream::fromCurrent) ? RCOK : BADI;
    if (status == RCOK)
      status = decodeResiduals(stream, width, 1024, luma.data(), chroma1.data(), chroma2.data(), noProgress);
  }
  if (status == RCOK && level >= 5) {
    doubleAll(1536, 1024);
    // The second pass starts 12 blocks after the block number of the current position: 1000000 /
    // 2048 is 488, so it seeks to 500 * 2048 = 1024000.
    const std::int32_t start = (stream.tell() / 2048 + 12) * 2048;
    status = stream.seek(start, VStream::fromStart) ? RCOK : BADI;
    if (status == RCOK)
      status = decodeResiduals(stream, width, 2048, luma.data(), chroma1.data(), chroma2.data(), noProgress);
  }
  // Level 6 gets its last doubling without a residual pass.
  if (status == RCOK && level == 6) doubleAll(3072, 2048);
  decoded.result = status;
  if (status != RCOK) return decoded;

  // The conversion reads one chroma sample per pixel, so both chroma planes are first brought to
  // the luma size.
  upsample2x(width / 2, height / 2, width, chroma1.data());
  upsample2x(width / 2, height / 2, width, chroma2.data());
  std::vector<std::uint8_t> bitmap(std::size_t{width} * height * static_cast<std::size_t>(bitsPerPixel / 8));
  kelp::ProgressInfo info(height, 0, "loading...");
  yccToBitmap(bitmap.data(), bitsPerPixel, width, height, luma.data(), chroma1.data(), chroma2.data(),
              {nullptr, &info, 0});
  decoded.width = width;
  decoded.height = height;
  if (orientation == 1 || orientation == 3) {
    bitmap = rotateRightAngle(orientation == 1 ? 270 : 90, bitmap.data(), static_cast<std::int32_t>(width),
                              static_cast<std::int32_t>(height), bitsPerPixel, true);
    decoded.width = height;
    decoded.height = width;
  }
  decoded.bitmap = std::move(bitmap);
  return decoded;
}

}  // namespace exact
