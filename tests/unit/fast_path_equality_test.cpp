// The fast stages against their straightforward forms (tests/support/
// exact_kernels): whole loads of writer-made pictures at every level, depth
// and orientation; residual passes over damaged and random sections, where
// the result, the stream position the pass leaves (which fixes where the
// 16Base section starts) and every plane byte must agree; and the doubling,
// the colour conversion (with its progress reports and cancels) and the
// quarter turn on random planes and bitmaps of many shapes. A turned load
// must also show the host exactly what the same picture upright shows.
#include "image/image_record.h"
#include "image/rotate_image.h"
#include "pcd/doubled_conversion.h"
#include "pcd/layout.h"
#include "pcd/plane_reader.h"
#include "pcd/plane_upsampler.h"
#include "pcd/residual_decoder.h"
#include "pcd/ycc_to_rgb.h"
#include "plugin/decode_picture.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"
#include "tests/support/exact_kernels.h"
#include "tests/support/section_builder.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pcdwriter::Pattern;

const kelp::ProgressReporter noProgress{nullptr, nullptr, 0};

Bytes randomBytes(std::mt19937& random, std::size_t count) {
  Bytes bytes(count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Every byte value in a scrambled order that differs with the seed; cheaper
// than random bytes for whole planes.
Bytes patternedBytes(std::uint32_t seed, std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 167 + (i >> 7) * 29 + seed) >> 1);
  return bytes;
}

// ---------------------------------------------------------------------------
// Whole loads

void* KELP_CDECL allocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
  return std::malloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(bitsPerPixel / 8));
}
void KELP_CDECL freeBitmap(void* pixels) { std::free(pixels); }

// One decodePicture from memory: the delivered bitmap, or the result code.
exact::Decoded loadWithThePlugin(const Bytes& file, std::uint32_t level, std::int32_t bitsPerPixel) {
  kelp::LoadContext context{};
  context.allocBitmap = &allocBitmap;
  context.freeBitmap = &freeBitmap;
  context.images.growStep = 1;
  context.wants32Bit = bitsPerPixel == 32 ? 1 : 0;
  VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
  exact::Decoded decoded;
  decoded.result = kelp::decodePicture(stream, context, level);
  if (decoded.result == kelp::RCOK) {
    auto* record = static_cast<glib::ImageRecord*>(context.images.items[0]);
    decoded.width = static_cast<std::uint32_t>(record->width);
    decoded.height = static_cast<std::uint32_t>(record->height);
    const auto* pixels = static_cast<const std::uint8_t*>(record->pixels);
    decoded.bitmap.assign(pixels, pixels + std::size_t{decoded.width} * decoded.height * (bitsPerPixel / 8));
    record->~ImageRecord();
    ::operator delete(record);
    std::free(const_cast<std::uint8_t*>(pixels));
  }
  std::free(context.images.items);
  return decoded;
}

void expectSameLoad(const Bytes& file, std::uint32_t level, std::int32_t bitsPerPixel, const std::string& what) {
  const exact::Decoded expected = exact::decodeLevel(file, level, bitsPerPixel);
  const exact::Decoded delivered = loadWithThePlugin(file, level, bitsPerPixel);
  EXPECT_EQ(delivered.result, expected.result) << what;
  EXPECT_EQ(delivered.width, expected.width) << what;
  EXPECT_EQ(delivered.height, expected.height) << what;
  // One mismatch report, not millions.
  EXPECT_TRUE(delivered.bitmap == expected.bitmap) << what << ": the bitmaps differ";
}

const Bytes& sixteenBaseFile(Pattern pattern, std::uint8_t orientation) {
  static std::vector<std::pair<std::pair<Pattern, std::uint8_t>, Bytes>> files;
  for (const auto& made : files)
    if (made.first == std::make_pair(pattern, orientation)) return made.second;
  pcdwriter::WriteOptions options;
  options.orientation = orientation;
  files.push_back({{pattern, orientation}, pcdwriter::writePicture(pcdwriter::makePattern(pattern, 3072, 2048), options)});
  return files.back().second;
}

TEST(FastPathEquality, WriterPicturesAtEveryLevelDepthAndOrientation) {
  struct Case {
    Pattern pattern;
    std::uint8_t orientation;
    std::int32_t bitsPerPixel;
    std::vector<std::uint32_t> levels;
  } cases[] = {
      {Pattern::texture, 0, 24, {1, 2, 3, 4, 5, 6}},
      {Pattern::texture, 1, 32, {1, 2, 3, 4, 5, 6}},
      {Pattern::edges, 3, 24, {1, 3, 4, 5, 6}},
      {Pattern::edges, 0, 32, {2, 4, 5}},
      {Pattern::gradient, 1, 24, {3, 5}},
      {Pattern::noise, 3, 32, {4, 5, 6}},
  };
  for (const Case& c : cases)
    for (std::uint32_t level : c.levels)
      expectSameLoad(sixteenBaseFile(c.pattern, c.orientation), level, c.bitsPerPixel,
                     "pattern " + std::to_string(static_cast<int>(c.pattern)) + ", orientation " +
                         std::to_string(c.orientation) + ", level " + std::to_string(level) + ", " +
                         std::to_string(c.bitsPerPixel) + " bits");
}

// Writer files whose rows carry codes beyond their width and rows beyond the
// plane, in both sections.
TEST(FastPathEquality, WriterPicturesWithSurplusCodesAndRowsBeyondThePlane) {
  pcdwriter::WriteOptions damaged;
  damaged.fourBase.surplusCodes = 700;
  damaged.fourBase.extraRows = {{0, 1024 + 7}, {0, 8191}};
  damaged.sixteenBase.surplusCodes = 3100;
  damaged.sixteenBase.extraRows = {{0, 2049}, {2, 4000}, {3, 8191}};
  const Bytes file = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048), damaged);
  for (std::uint32_t level : {4u, 5u}) expectSameLoad(file, level, 24, "surplus codes, level " + std::to_string(level));
}

TEST(FastPathEquality, OverviewAndBaseOnlyFiles) {
  const Bytes overview = pcdwriter::writeOverview(pcdwriter::makePattern(Pattern::patches, 96, 64));
  expectSameLoad(overview, 5, 24, "overview");
  pcdwriter::WriteOptions turned;
  turned.orientation = 3;
  const Bytes base = pcdwriter::writePicture(pcdwriter::makePattern(Pattern::edges, 768, 512), turned);
  for (std::uint32_t level : {1u, 3u, 4u}) expectSameLoad(base, level, 32, "Base only, level " + std::to_string(level));
}

// Everything a host sees of one load with progress on, as text, in order:
// each progress report, each allocBitmap and each freeBitmap, then the
// result. The progress callback answers zero to report number `cancelAt`
// (from 0; -1 never).
struct HostView {
  static std::vector<std::string> calls;
  static long cancelAt;
  static long reports;
  static const void* lastBitmap;

  static void* KELP_CDECL allocate(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
    calls.push_back("allocBitmap " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                    std::to_string(bitsPerPixel));
    lastBitmap = allocBitmap(width, height, bitsPerPixel);
    return const_cast<void*>(lastBitmap);
  }
  static void KELP_CDECL free(void* pixels) {
    calls.push_back(pixels == nullptr ? "freeBitmap null" : pixels == lastBitmap ? "freeBitmap bitmap" : "freeBitmap ?");
    freeBitmap(pixels);
  }
  static std::uint8_t KELP_CDECL progress(kelp::ProgressInfo* info) {
    calls.push_back(std::string(info->text.data) + " " + std::to_string(info->total) + " " +
                    std::to_string(info->current) + " user " + std::to_string(info->userValue) + " flag " +
                    std::to_string(info->flag));
    return reports++ == cancelAt ? 0 : 1;
  }
};
std::vector<std::string> HostView::calls;
long HostView::cancelAt = -1;
long HostView::reports = 0;
const void* HostView::lastBitmap = nullptr;

// The calls of one decodePicture; the record's size is the last entry.
std::vector<std::string> hostCallsOfLoad(const Bytes& file, std::uint32_t level, std::int32_t bitsPerPixel,
                                         long cancelAt) {
  HostView::calls.clear();
  HostView::cancelAt = cancelAt;
  HostView::reports = 0;
  kelp::LoadContext context{};
  context.allocBitmap = &HostView::allocate;
  context.freeBitmap = &HostView::free;
  context.progress = &HostView::progress;
  context.progressUser = 77;
  context.images.growStep = 1;
  context.wants32Bit = bitsPerPixel == 32 ? 1 : 0;
  VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
  const kelp::ResultCode result = kelp::decodePicture(stream, context, level);
  HostView::calls.push_back("result " + std::to_string(result));
  if (result == kelp::RCOK) {
    auto* record = static_cast<glib::ImageRecord*>(context.images.items[0]);
    HostView::calls.push_back("record " + std::to_string(record->width) + " x " + std::to_string(record->height));
    void* pixels = record->pixels;
    record->~ImageRecord();
    ::operator delete(record);
    freeBitmap(pixels);
  }
  std::free(context.images.items);
  return HostView::calls;
}

Bytes withOrientation(Bytes file, std::uint8_t orientation) {
  file[pcd::orientationOffset] = orientation;
  return file;
}

// A picture that lies on its side is turned before its conversion; the host
// must still see what it sees for the same picture upright: the same
// reports (the "prepare..." steps counting pixels as stored), the same
// bitmap request and release and the same result, for every cancel, with
// only the record's size exchanged. The bitmaps themselves are compared with
// the straightforward stages above.
TEST(FastPathEquality, TurnedLoadsShowTheHostWhatUprightLoadsShow) {
  const Bytes& upright = sixteenBaseFile(Pattern::edges, 0);
  struct Case {
    std::uint32_t level;
    std::vector<long> cancels;  // -1: none; otherwise the report that answers zero
  } cases[] = {
      // Base: "loading..." start, 4 steps, end (reports 0 to 5), then
      // "prepare..." start (6), 4 steps (7 to 10), end (11).
      {3, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {1, {-1}},  // too small to report
      {2, {-1}},
      // 4Base: loading 0 to 8 (the 4Base pass's report at 7), prepare start 9,
      // steps 10 to 20, end 21.
      {4, {-1, 1, 7, 9, 10, 15, 20, 21}},
      // 16Base: loading 0 to 6, prepare start 7, steps 8 to 29, end 30.
      {5, {-1, 2, 8, 17, 29}},
      // 64Base: loading 0 to 6, prepare start 7, steps 8 to 52, end 53.
      {6, {-1, 1, 8, 30, 52}},
  };
  for (const Case& c : cases) {
    for (std::int32_t bitsPerPixel : {24, 32}) {
      for (long cancelAt : c.cancels) {
        std::vector<std::string> expected = hostCallsOfLoad(upright, c.level, bitsPerPixel, cancelAt);
        ASSERT_GE(expected.size(), 2u);
        const std::string size = expected.back();
        const bool delivered = size.rfind("record ", 0) == 0;
        for (std::uint8_t orientation : {1, 2, 3}) {
          const std::string what = "level " + std::to_string(c.level) + ", " + std::to_string(bitsPerPixel) +
                                   " bits, orientation " + std::to_string(orientation) + ", cancel at " +
                                   std::to_string(cancelAt);
          std::vector<std::string> seen =
              hostCallsOfLoad(withOrientation(upright, orientation), c.level, bitsPerPixel, cancelAt);
          if (delivered && orientation != 2) {
            const std::uint32_t width = static_cast<std::uint32_t>(pcd::levelTable[c.level].width);
            const std::uint32_t height = static_cast<std::uint32_t>(pcd::levelTable[c.level].height);
            EXPECT_EQ(seen.back(), "record " + std::to_string(height) + " x " + std::to_string(width)) << what;
            seen.back() = size;
          }
          EXPECT_EQ(seen, expected) << what;
        }
      }
    }
  }
}

// Files damaged inside their residual sections: bits flipped at random, and
// the file cut at random points (within blocks and at block boundaries).
TEST(FastPathEquality, DamagedWriterFiles) {
  const pcdwriter::EncodedPicture clean =
      pcdwriter::encodePicture(pcdwriter::makePattern(Pattern::texture, 3072, 2048));
  std::mt19937 random(11);
  for (int round = 0; round < 10; ++round) {
    const bool inFourBase = round % 2 == 0;
    const std::uint32_t from = inFourBase ? clean.fourBaseSection : clean.sixteenBaseSection;
    const std::uint32_t blocks = inFourBase ? clean.fourBaseBlocks : clean.sixteenBaseBlocks;
    Bytes file = clean.file;
    for (int i = 0; i < 1 + round % 4 * 5; ++i) file[from + random() % (blocks * 2048)] ^= 1u << (random() % 8);
    if (round % 3 == 2) {
      const std::uint32_t cut = from + random() % (blocks * 2048);
      file.resize(round % 2 == 0 ? cut : cut / 2048 * 2048);
    }
    expectSameLoad(file, inFourBase ? 4 : 5, 24, "damage round " + std::to_string(round));
  }
}

// ---------------------------------------------------------------------------
// Residual passes

struct PassOutcome {
  kelp::ResultCode result;
  std::int32_t position;
  Bytes luma, chroma1, chroma2;
  bool operator==(const PassOutcome& other) const {
    return result == other.result && position == other.position && luma == other.luma &&
           chroma1 == other.chroma1 && chroma2 == other.chroma2;
  }
};

using PassFunction = kelp::ResultCode (*)(VStream&, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint8_t*,
                                          std::uint8_t*, const kelp::ProgressReporter&);

// One pass over `section` (at byte `start` of `bytes`), on planes holding
// `fill`, each exactly as large as the pass needs.
PassOutcome runPass(PassFunction pass, const Bytes& bytes, std::uint32_t start, std::uint32_t width,
                    std::uint32_t passRows, const Bytes& lumaFill, const Bytes& chromaFill) {
  PassOutcome outcome{0, 0, lumaFill, chromaFill, chromaFill};
  VMemStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.seek(static_cast<std::int32_t>(start), VStream::fromStart);
  outcome.result = pass(stream, width, passRows, outcome.luma.data(), outcome.chroma1.data(), outcome.chroma2.data(),
                        noProgress);
  outcome.position = stream.tell();
  return outcome;
}

void expectSamePass(const Bytes& bytes, std::uint32_t start, std::uint32_t width, std::uint32_t passRows,
                    std::mt19937& random, const std::string& what) {
  const Bytes lumaFill = patternedBytes(random(), std::size_t{width} * passRows);
  const Bytes chromaFill = patternedBytes(random(), std::size_t{width} * passRows / 2);
  const PassOutcome expected = runPass(&exact::decodeResiduals, bytes, start, width, passRows, lumaFill, chromaFill);
  const PassOutcome fast = runPass(&pcd::decodeResiduals, bytes, start, width, passRows, lumaFill, chromaFill);
  EXPECT_EQ(fast.result, expected.result) << what;
  EXPECT_EQ(fast.position, expected.position) << what;
  EXPECT_TRUE(fast == expected) << what << ": the planes differ";
}

TEST(FastPathEquality, ResidualPassesOverDamagedWriterSections) {
  const pcdwriter::EncodedPicture picture =
      pcdwriter::encodePicture(pcdwriter::makePattern(Pattern::edges, 3072, 2048));
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    const bool fourBase = round % 2 == 0;
    const std::uint32_t start = fourBase ? picture.fourBaseSection : picture.sixteenBaseSection;
    const std::uint32_t blocks = fourBase ? picture.fourBaseBlocks : picture.sixteenBaseBlocks;
    Bytes file = picture.file;
    // Damage of three kinds: flipped bits, overwritten runs, a cut file.
    switch (round % 4) {
      case 0:
      case 1:
        for (int i = 0; i < 1 + round / 4; ++i) file[start + random() % (blocks * 2048)] ^= 1u << (random() % 8);
        break;
      case 2: {
        const std::uint32_t at = start + random() % (blocks * 2048);
        for (std::uint32_t i = at; i < at + 64 && i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(random());
        break;
      }
      default:
        file.resize(start + random() % (blocks * 2048));
    }
    expectSamePass(file, start, 3072, fourBase ? 1024 : 2048, random, "round " + std::to_string(round));
  }
}

// Random tables (overlapping codes, duplicates, 16-bit codes, up to 256
// entries), rows with too many or too few codes, rows beyond the plane,
// unmatched codes and filler, cut at random points.
Bytes randomSection(std::mt19937& random, std::uint32_t tableCount, std::uint32_t passRows,
                    std::vector<std::vector<kelptest::CodeEntry>>& tables) {
  kelptest::SectionBuilder section;
  tables.assign(tableCount, {});
  for (auto& table : tables) {
    const std::uint32_t entries = 1 + random() % (random() % 4 == 0 ? 256 : 24);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t length = 1 + random() % (random() % 3 == 0 ? 16 : 8);
      table.push_back(kelptest::codeEntry(length, random(), static_cast<int>(random() % 256) - 128,
                                          static_cast<std::uint16_t>(random())));
    }
    section.table(table);
  }
  section.filler(randomBytes(random, random() % 5)).bits(0, random() % 8);
  const std::uint32_t rows = 1 + random() % 40;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t selector = tableCount == 1 ? 0 : (random() % 3 == 0 ? 0 : 2 + random() % 2);
    const std::uint32_t rowNumber = random() % 8 == 0 ? random() % 8192 : random() % passRows;
    section.row(selector, rowNumber);
    const auto& table = tables[selector == 0 ? 0 : selector - 1];
    const std::uint32_t codes = random() % (passRows * 2);
    for (std::uint32_t i = 0; i < codes; ++i) section.code(table[random() % table.size()]);
    if (random() % 6 == 0) section.bits(random(), 1 + random() % 20);  // stray bits, maybe unmatched
  }
  if (random() % 8 != 0) section.end(passRows, random() % 4);
  Bytes bytes = section.blocks(random() % 2 == 0 ? 0 : 1 + random() % 3000);
  if (random() % 5 == 0) bytes.resize(random() % (bytes.size() + 1));
  return bytes;
}

TEST(FastPathEquality, ResidualPassesOverRandomSections) {
  std::mt19937 random(3);
  std::vector<std::vector<kelptest::CodeEntry>> tables;
  for (int round = 0; round < 200; ++round) {
    const bool wide = round % 2 == 1;
    const std::uint32_t width = wide ? 3072 : 1536;
    const std::uint32_t passRows = round % 4 == 3 ? 2048 : 1024;
    const Bytes section = randomSection(random, wide ? 3 : 1, passRows, tables);
    expectSamePass(section, 0, width, passRows, random, "round " + std::to_string(round));
  }
}

// Pure noise as a section: mostly bad tables and endless searches.
TEST(FastPathEquality, ResidualPassesOverNoise) {
  std::mt19937 random(9);
  for (int round = 0; round < 120; ++round) {
    Bytes bytes = randomBytes(random, 1 + random() % 9000);
    // Short code lengths, so that the tables are often valid.
    for (std::size_t i = 1; i < bytes.size() && i < 200; i += 4) bytes[i] &= 0x0F;
    expectSamePass(bytes, 0, round % 2 == 0 ? 1536 : 3072, 1024, random, "round " + std::to_string(round));
  }
}

// Rows whose codes run on far beyond their width, the way a damaged disc's
// can: several widths' worth, or on to the end of the section or past the
// pass's block limit, where the surplus codes must leave the planes, the
// result and the stream position exactly as the straightforward pass does.
TEST(FastPathEquality, ResidualPassesOverLongRowsOfSurplusCodes) {
  std::mt19937 random(23);
  for (int round = 0; round < 16; ++round) {
    const bool wide = round % 2 == 1;
    const std::uint32_t width = wide ? 3072 : 1536;
    const std::uint32_t passRows = round % 4 == 3 ? 2048 : 1024;
    const std::uint32_t rowWidth = passRows * 3 / 2;
    kelptest::SectionBuilder section;
    std::vector<std::vector<kelptest::CodeEntry>> tables(wide ? 3 : 1);
    for (auto& table : tables) {
      // Short codes mostly, so that the runs carry four codes at a time.
      for (std::uint32_t i = 1 + random() % 12; i > 0; --i)
        table.push_back(kelptest::codeEntry(1 + random() % (random() % 4 == 0 ? 16 : 5), random(),
                                            static_cast<int>(random() % 256) - 128));
      section.table(table);
    }
    const bool toTheLimit = round % 8 >= 6;
    const std::uint32_t rows = toTheLimit ? 1 : 1 + random() % 6;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t selector = wide ? (random() % 3 == 0 ? 0 : 2 + random() % 2) : 0;
      const auto& table = tables[selector == 0 ? 0 : selector - 1];
      section.row(selector, random() % 8 == 0 ? passRows + random() % 100 : random() % passRows);
      const std::uint64_t codes =
          toTheLimit ? std::uint64_t{pcd::longestSectionBlocks(width, passRows) + 2} * 2048 * 8 : rowWidth * (1 + random() % 6);
      while (section.bitPosition() < codes) section.code(table[random() % table.size()]);
    }
    if (!toTheLimit) section.end(passRows);
    expectSamePass(section.blocks(random() % 3000), 0, width, passRows, random, "round " + std::to_string(round));
  }
}

// Tables in which one run length comes most often, each of 1 to 12 bits: the
// run after a run of that length is looked up together with it. The tables
// mix codes of the usual size with a few longer ones and leave some bit
// strings unmatched, so that the second run of a round may be a long code, a
// sync pattern's start, a code that matches nothing or lie past the row.
TEST(FastPathEquality, ResidualPassesWhoseRunsHaveEveryUsualLength) {
  std::mt19937 random(31);
  for (std::uint32_t codeLength = 1; codeLength <= 12; ++codeLength) {
    std::vector<kelptest::CodeEntry> table;
    // The codes of codeLength bits whose top bit is 0, up to 64 of them; then
    // four longer ones, a one bit and zeros; bit strings of a one bit and
    // other ones match nothing.
    const std::uint32_t shortCodes = std::min<std::uint32_t>(64, 1u << (codeLength - 1));
    for (std::uint32_t i = 0; i < shortCodes; ++i)
      table.push_back(kelptest::codeEntry(codeLength, i, static_cast<int>(random() % 256) - 128));
    for (std::uint32_t extra = 1; extra <= 4; ++extra) {
      const std::uint32_t length = codeLength + extra;
      table.push_back(kelptest::codeEntry(length, 1u << (length - 1), static_cast<int>(random() % 256) - 128));
    }
    kelptest::SectionBuilder section;
    section.table(table).table(table).table(table);
    for (std::uint32_t r = 0; r < 24; ++r) {
      const std::uint32_t selector = r % 4 == 0 ? 0 : 2 + r % 2;
      section.row(selector, r % 3 == 2 ? 1024 + r : r);
      const std::uint32_t codes = random() % 2200;
      for (std::uint32_t i = 0; i < codes; ++i)
        section.code(table[random() % 16 == 0 ? shortCodes + random() % 4 : random() % shortCodes]);
      if (r % 5 == 4) section.bits(random(), 1 + random() % 16);
    }
    section.end(1024);
    expectSamePass(section.blocks(random() % 3000), 0, 3072, 1024, random,
                   "codes of " + std::to_string(codeLength) + " bits");
  }
}

// The sync search after runs of one bits of every length up to 48 at every
// bit offset: below 23 ones the run is passed over, from 23 on it holds a
// sync pattern of its own. The table has no code starting with a one bit, so
// each run starts a search.
TEST(FastPathEquality, ResidualPassesOverRunsOfOneBitsBeforeSyncPatterns) {
  const std::vector<kelptest::CodeEntry> table = {kelptest::codeEntry(2, 0b00, +3), kelptest::codeEntry(2, 0b01, -2)};
  std::mt19937 random(29);
  for (std::uint32_t offset = 0; offset < 8; ++offset) {
    kelptest::SectionBuilder section;
    section.table(table).table(table).table(table);
    for (std::uint32_t ones = 1; ones <= 48; ++ones) {
      section.row(0, ones).code(table[ones % 2]).code(table[0]);
      section.bits(0xFFFFFFFFu, ones > 32 ? 32 : ones).bits(0xFFFFFFFFu, ones > 32 ? ones - 32 : 0);
      section.bits(0, 1 + offset);
    }
    section.row(0, 100).code(table[1]).end(1024);
    expectSamePass(section.blocks(), 0, 3072, 1024, random, "offset " + std::to_string(offset));
  }
}

// Row records decoded two at a time: the pass looks for the next sync pattern
// ahead and decodes the record there beside the current one, and must drop
// that work whenever the current record does not end exactly there. The
// table's 16-bit code (a zero and fifteen ones) followed by its 9-bit one
// (eight ones and a zero) makes a sync pattern that does not start at a
// code, which the search ahead finds inside the current record and, with the
// codes after it, takes for a record of the plane; unmatched
// bits make the pass search on its own; records cut short, repeated (their
// deltas saturate, so the order in which they are added shows), far too
// long for the bytes read ahead, cut off by the end of the file or followed
// by the bytes of another section, and sync patterns after the end header.
TEST(FastPathEquality, ResidualPassesDecodingTwoRecordsAtOnce) {
  std::vector<kelptest::CodeEntry> table;
  for (std::uint32_t bits = 0b00000; bits <= 0b01110; ++bits) table.push_back(kelptest::codeEntry(5, bits, 0));
  for (std::uint32_t bits = 0b10000; bits <= 0b11011; ++bits) table.push_back(kelptest::codeEntry(5, bits, 0));
  const std::size_t fiveBitCodes = table.size();
  for (std::uint32_t bits = 0b111000; bits <= 0b111011; ++bits) table.push_back(kelptest::codeEntry(6, bits, 0));
  table.push_back(kelptest::codeEntry(16, 0x7FFF, 0));
  table.push_back(kelptest::codeEntry(9, 0x1FE, 0));
  const std::size_t longOnes = table.size() - 2, eightOnes = table.size() - 1;
  auto sixBitCode = [&](std::uint32_t n) { return table[fiveBitCodes + n % 4]; };

  struct Case {
    const char* name;
    std::uint32_t falseSyncRows;   // one row in this many holds a sync pattern inside its codes (0: none)
    std::uint32_t shortRows;       // one row in this many has fewer codes than samples
    std::uint32_t strayRows;       // one row in this many holds unmatched bits
    std::uint32_t repeatedRows;    // one row in this many comes twice in a row
    std::uint32_t longRows;        // one row in this many runs on for up to 40,000 codes
    bool cutInLastRows;
    bool anotherSectionAfterCut;
    bool recordsAfterEnd;
  };
  const Case cases[] = {
      {"whole records", 0, 0, 0, 0, 0, false, false, false},
      {"sync patterns inside records", 2, 0, 0, 0, 0, false, false, false},
      {"records cut short", 0, 2, 0, 0, 0, false, false, false},
      {"unmatched bits", 0, 0, 3, 0, 0, false, false, false},
      {"repeated records", 0, 0, 0, 2, 0, false, false, false},
      {"records longer than the bytes read ahead", 0, 0, 0, 0, 4, false, false, false},
      {"a file that ends inside a record", 0, 0, 0, 0, 0, true, false, false},
      {"another section after the cut", 3, 0, 0, 0, 0, true, true, false},
      {"records after the end header", 0, 0, 0, 0, 0, false, false, true},
      {"all of it", 3, 3, 5, 4, 7, true, true, true},
  };
  std::mt19937 random(37);
  for (const Case& c : cases) {
    for (int round = 0; round < 6; ++round) {
      for (kelptest::CodeEntry& entry : table) entry.delta = static_cast<std::int8_t>(random() % 256 - 128);
      auto every = [&](std::uint32_t n) { return n != 0 && random() % n == 0; };
      auto records = [&](std::uint32_t groups) {
        kelptest::SectionBuilder section;
        section.table(table).table(table).table(table).filler(randomBytes(random, random() % 3));
        std::uint32_t row = 0;
        for (std::uint32_t g = 0; g < groups; ++g) {
          for (std::uint32_t r = 0; r < 4; ++r) {
            const std::uint32_t selector = r < 2 ? 0 : r;
            const std::uint32_t width = r < 2 ? 1536 : 768;
            const std::uint32_t rowNumber = every(c.repeatedRows) ? row : (r < 2 ? 2 * g + r : 2 * g);
            row = rowNumber;
            std::uint32_t codes = every(c.shortRows) ? random() % width : width;
            if (every(c.longRows)) codes += random() % 40000;
            const std::uint32_t falseSyncAt = every(c.falseSyncRows) ? random() % (codes + 1) : codes + 1;
            const std::uint32_t strayAt = every(c.strayRows) ? random() % (codes + 1) : codes + 1;
            section.row(selector, rowNumber);
            for (std::uint32_t i = 0; i < codes; ++i) {
              // A header after the pattern: selector 0 and a row number below
              // 1024, made of three codes, after which the codes go on.
              if (i == falseSyncAt)
                section.code(table[longOnes]).code(table[eightOnes]).code(table[0]).code(table[random() % fiveBitCodes])
                    .code(sixBitCode(random()));
              if (i == strayAt) section.bits(0b11110, 5 + random() % 3);
              section.code(table[random() % longOnes]);
            }
          }
        }
        return section;
      };
      kelptest::SectionBuilder section = records(8 + random() % 8);
      if (c.recordsAfterEnd) {
        section.end(1024);
        for (std::uint32_t i = 0; i < 3; ++i) {
          section.row(0, random() % 1024);
          for (std::uint32_t k = 0; k < 1536; ++k) section.code(table[random() % longOnes]);
        }
      } else if (!c.cutInLastRows) {
        section.end(1024);
      }
      Bytes bytes = section.blocks(random() % 3000);
      if (c.cutInLastRows) {
        bytes.resize(bytes.size() - random() % std::min<std::size_t>(bytes.size() / 4, 12000));
        if (c.anotherSectionAfterCut) {
          const Bytes other = records(4).end(1024).blocks();
          bytes.insert(bytes.end(), other.begin(), other.end());
        }
      }
      expectSamePass(bytes, 0, 3072, 1024, random, std::string(c.name) + ", round " + std::to_string(round));
    }
  }
}

// Row headers that end at every bit offset up to 32 bits before the end of a
// block: the window's unread bits then start in the block before the one at
// hand, which must stay in the buffer when the pass reads ahead and moves the
// blocks to its start, for the search ahead and the record after start there.
TEST(FastPathEquality, ResidualPassesWhoseRowHeadersEndJustBeforeABlockEnds) {
  std::vector<kelptest::CodeEntry> table;
  for (std::uint32_t bits = 0; bits < 16; ++bits) table.push_back(kelptest::codeEntry(5, bits, 0));
  for (std::uint32_t bits = 0b100000; bits < 0b110000; ++bits) table.push_back(kelptest::codeEntry(6, bits, 0));
  std::mt19937 random(41);
  for (std::uint32_t round = 0; round < 4; ++round) {
    for (kelptest::CodeEntry& entry : table) entry.delta = static_cast<std::int8_t>(random() % 256 - 128);
    kelptest::SectionBuilder section;
    section.table(table).table(table).table(table);
    // A record a block (its codes beyond the row's width dropped), each
    // header ending `before` bits before the block's end: 5-bit codes, and
    // 6-bit ones to land on the bit.
    constexpr std::uint64_t blockBits = kelptest::SectionBuilder::blockSize * 8;
    for (std::uint32_t row = 1; row <= 40; ++row) {
      const std::uint32_t before = 1 + (row * 7 + round * 5) % 32;
      std::uint64_t left = row * blockBits - before - 40 - section.bitPosition();
      for (; left % 5 != 0; left -= 6) section.code(table[16 + random() % 16]);
      for (; left > 0; left -= 5) section.code(table[random() % 16]);
      section.row(0, row);
    }
    for (std::uint32_t i = 0; i < 1536; ++i) section.code(table[random() % 16]);
    section.end(1024);
    expectSamePass(section.blocks(random() % 3000), 0, 3072, 1024, random, "round " + std::to_string(round));
  }
}

// ---------------------------------------------------------------------------
// Doubling

TEST(FastPathEquality, DoublingRandomPlanesOfManyShapes) {
  struct Shape {
    std::uint32_t w, h, extraStride;
  } shapes[] = {{1, 1, 0},  {1, 4, 3},   {2, 1, 0},    {2, 2, 1},    {3, 2, 0},    {5, 7, 2},     {7, 1, 9},
                {8, 8, 0},  {15, 3, 1},  {16, 16, 0},  {17, 5, 16},  {31, 33, 0},  {33, 2, 5},    {48, 32, 0},
                {63, 9, 1}, {96, 64, 0}, {100, 3, 28}, {192, 128, 0}, {768, 512, 0}, {1536, 1024, 0}};
  std::mt19937 random(13);
  for (const Shape& shape : shapes) {
    const std::uint32_t stride = 2 * shape.w + shape.extraStride;
    // The buffer's bytes beyond the doubled picture must stay as they were.
    const Bytes before = randomBytes(random, std::size_t{stride} * 2 * shape.h + 1);
    Bytes expected = before, fast = before;
    exact::upsample2x(shape.w, shape.h, stride, expected.data());
    pcd::upsample2x(shape.w, shape.h, stride, fast.data());
    EXPECT_TRUE(fast == expected) << shape.w << " x " << shape.h << " at stride " << stride;
  }
}

// The doubling written turned, as the driver makes the chroma planes of a
// picture that lies on its side: the straightforward doubling, then the
// straightforward turn. The source plane must stay as it was.
TEST(FastPathEquality, DoublingIntoATurnedPlane) {
  struct Shape {
    std::uint32_t w, h, extraStride;
  } shapes[] = {{1, 1, 0},   {1, 5, 2},   {3, 1, 0},    {5, 7, 3},     {16, 16, 0},   {31, 33, 1},
                {32, 32, 0}, {33, 32, 0}, {32, 33, 16}, {48, 96, 0},   {65, 40, 7},   {96, 64, 0},
                {384, 256, 768 - 384 * 2}, {1536, 1024, 0}};
  std::mt19937 random(23);
  for (const Shape& shape : shapes) {
    const std::uint32_t stride = shape.w + shape.extraStride;
    const Bytes plane = randomBytes(random, std::size_t{stride} * shape.h);
    // The doubled picture the straightforward way, at the word-aligned rows
    // that the straightforward turn reads.
    const std::uint32_t width = 2 * shape.w, height = 2 * shape.h;
    const auto doubledStride = static_cast<std::uint32_t>(glib::rowStride(static_cast<std::int32_t>(width), 8, true));
    Bytes doubled(std::size_t{doubledStride} * height + 1);
    for (std::uint32_t y = 0; y < shape.h; ++y)
      std::memcpy(doubled.data() + std::size_t{y} * doubledStride, plane.data() + std::size_t{y} * stride, shape.w);
    exact::upsample2x(shape.w, shape.h, doubledStride, doubled.data());
    for (int angle : {90, 270}) {
      const Bytes expected = exact::rotateRightAngle(angle, doubled.data(), static_cast<std::int32_t>(width),
                                                     static_cast<std::int32_t>(height), 8, true);
      // Zero where the turned rows are padded to whole words, as in the
      // straightforward turn's block; a guard beyond.
      Bytes fast(expected.size(), 0);
      fast.resize(expected.size() + 16, 0xC3);
      const Bytes before = plane;
      pcd::upsample2xTurned(shape.w, shape.h, stride, plane.data(), angle, fast.data());
      const std::string what = std::to_string(shape.w) + " x " + std::to_string(shape.h) + " at stride " +
                               std::to_string(stride) + ", angle " + std::to_string(angle);
      EXPECT_TRUE(Bytes(fast.begin(), fast.begin() + std::ptrdiff_t(expected.size())) == expected) << what;
      EXPECT_TRUE(Bytes(fast.end() - 16, fast.end()) == Bytes(16, 0xC3)) << what << ": written beyond the plane";
      EXPECT_TRUE(plane == before) << what;
    }
  }
}

// The straightforward doubling of a packed w x h plane, packed.
Bytes exactlyDoubled(const Bytes& plane, std::uint32_t w, std::uint32_t h) {
  Bytes doubled(std::size_t{4} * w * h);
  for (std::uint32_t y = 0; y < h; ++y)
    std::memcpy(doubled.data() + std::size_t{y} * 2 * w, plane.data() + std::size_t{y} * w, w);
  exact::upsample2x(w, h, 2 * w, doubled.data());
  return doubled;
}

// A packed w x h plane turned by the straightforward turn, packed again.
Bytes exactlyTurned(const Bytes& plane, std::uint32_t w, std::uint32_t h, int angle) {
  const Bytes turned =
      exact::rotateRightAngle(angle, plane.data(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), 8, false);
  return turned;
}

pcd::DoublingShift shiftOfTurn(int angle) {
  return angle == 0 ? pcd::DoublingShift::none : angle == 90 ? pcd::DoublingShift::across : pcd::DoublingShift::down;
}

// Rows of the doubling made a band at a time, from a plane turned first:
// they must be the rows of the straightforward doubling turned afterwards
// (angle 0: not turned at all). The source is read only through the rows
// sourceRowsOf names, copied into a block of their own; nothing is written
// beyond the band's block but the one byte a shift across is allowed.
TEST(FastPathEquality, DoublingInBandsOfRowsOfAPlaneTurnedBeforehand) {
  struct Shape {
    std::uint32_t w, h;
  } shapes[] = {{1, 1}, {1, 3}, {3, 1}, {2, 2}, {5, 4}, {4, 7}, {16, 9}, {33, 17}, {64, 48}, {130, 66}};
  const std::uint32_t bands[] = {1, 2, 3, 5, 16};
  std::mt19937 random(29);
  for (const Shape& shape : shapes) {
    const Bytes plane = randomBytes(random, std::size_t{shape.w} * shape.h);
    const Bytes doubled = exactlyDoubled(plane, shape.w, shape.h);
    for (int angle : {0, 90, 270}) {
      const bool turned = angle != 0;
      const std::uint32_t w = turned ? shape.h : shape.w, h = turned ? shape.w : shape.h;
      const Bytes source = turned ? exactlyTurned(plane, shape.w, shape.h, angle) : plane;
      const Bytes expected = turned ? exactlyTurned(doubled, 2 * shape.w, 2 * shape.h, angle) : doubled;
      for (std::uint32_t band : bands) {
        const std::string what = std::to_string(shape.w) + " x " + std::to_string(shape.h) + ", angle " +
                                 std::to_string(angle) + ", bands of " + std::to_string(band);
        Bytes made;
        for (std::uint32_t first = 0; first < 2 * h; first += band) {
          const pcd::RowRange rows{first, std::min(first + band, 2 * h)};
          const pcd::RowRange needed = pcd::sourceRowsOf(rows, h, shiftOfTurn(angle));
          ASSERT_LT(needed.first, needed.end) << what;
          ASSERT_LE(needed.end, h) << what;
          const Bytes sourceRows(source.begin() + std::ptrdiff_t(std::size_t{needed.first} * w),
                                 source.begin() + std::ptrdiff_t(std::size_t{needed.end} * w));
          Bytes out(std::size_t{rows.end - rows.first} * 2 * w + 1 + 16, 0xC3);
          pcd::upsampleRows({sourceRows.data(), needed.first, w}, w, h, shiftOfTurn(angle), rows, out.data(), 2 * w);
          const std::size_t rowBytes = std::size_t{rows.end - rows.first} * 2 * w;
          EXPECT_TRUE(Bytes(out.end() - 16, out.end()) == Bytes(16, 0xC3)) << what << ": written beyond the band";
          made.insert(made.end(), out.begin(), out.begin() + std::ptrdiff_t(rowBytes));
        }
        EXPECT_TRUE(made == expected) << what;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Colour conversion

struct Report {
  std::uint32_t total;
  std::int32_t current;
  std::string text;
  bool operator==(const Report& other) const {
    return total == other.total && current == other.current && text == other.text;
  }
};

struct ReportLog {
  static std::vector<Report> reports;
  static long cancelAt;
  static std::uint8_t KELP_CDECL record(kelp::ProgressInfo* info) {
    reports.push_back({info->total, info->current, info->text.data});
    return reports.size() - 1 == static_cast<std::size_t>(cancelAt) ? 0 : 1;
  }
};
std::vector<Report> ReportLog::reports;
long ReportLog::cancelAt = -1;

struct Conversion {
  bool finished;
  Bytes bitmap;
  std::vector<Report> reports;
};

using ConvertFunction = bool (*)(std::uint8_t*, std::int32_t, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                 const std::uint8_t*, const std::uint8_t*, const kelp::ProgressReporter&);

Conversion convert(ConvertFunction function, std::int32_t bitsPerPixel, std::uint32_t width, std::uint32_t height,
                   const Bytes& luma, const Bytes& chroma1, const Bytes& chroma2, std::uint32_t interval,
                   long cancelAt) {
  ReportLog::reports.clear();
  ReportLog::cancelAt = cancelAt;
  kelp::ProgressInfo info(height, 3, "loading...");
  const kelp::ProgressReporter progress{interval != 0 ? &ReportLog::record : nullptr, &info, interval};
  Conversion conversion;
  conversion.bitmap.assign(std::size_t{width} * height * (bitsPerPixel == 32 ? 4 : 3), 0x5A);
  conversion.finished = function(conversion.bitmap.data(), bitsPerPixel, width, height, luma.data(), chroma1.data(),
                                 chroma2.data(), progress);
  conversion.reports = ReportLog::reports;
  return conversion;
}

std::string describe(std::uint32_t width, std::uint32_t height, std::int32_t bitsPerPixel, std::uint32_t interval,
                     long cancelAt) {
  return std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bitsPerPixel) +
         " bits, interval " + std::to_string(interval) + ", cancel at " + std::to_string(cancelAt);
}

void expectTheSame(const Conversion& fast, const Conversion& expected, const std::string& what) {
  EXPECT_EQ(fast.finished, expected.finished) << what;
  EXPECT_TRUE(fast.reports == expected.reports) << what << ": the progress reports differ";
  EXPECT_TRUE(fast.bitmap == expected.bitmap) << what << ": the bitmaps differ";
}

TEST(FastPathEquality, ColourConversionWithProgressAndCancels) {
  struct Case {
    std::uint32_t width, height;
    std::int32_t bitsPerPixel;
    std::uint32_t interval;
    long cancelAt;  // the progress call (from 0) that answers zero; -1 none
  } cases[] = {
      {1, 1, 24, 0, -1},     {7, 3, 32, 0, -1},     {96, 64, 24, 0, -1},    {96, 64, 32, 1, -1},
      {17, 9, 24, 2, 3},     {64, 8, 32, 2, 2},     {768, 24, 24, 8, -1},   {768, 24, 32, 8, 1},
      {768, 512, 24, 128, 0}, {768, 512, 32, 128, 4}, {1536, 1024, 24, 102, 6}, {1536, 40, 32, 3, 9},
      {33, 31, 24, 5, 7},
  };
  std::mt19937 random(17);
  for (const Case& c : cases) {
    const std::size_t samples = std::size_t{c.width} * c.height;
    const Bytes luma = randomBytes(random, samples), chroma1 = randomBytes(random, samples),
                chroma2 = randomBytes(random, samples);
    const Conversion expected = convert(&exact::yccToBitmap, c.bitsPerPixel, c.width, c.height, luma, chroma1,
                                        chroma2, c.interval, c.cancelAt);
    const Conversion fast = convert(&pcd::yccToBitmap, c.bitsPerPixel, c.width, c.height, luma, chroma1, chroma2,
                                    c.interval, c.cancelAt);
    const std::string what = describe(c.width, c.height, c.bitsPerPixel, c.interval, c.cancelAt);
    expectTheSame(fast, expected, what);
  }
}

// The band block of the conversion that doubles chroma as it goes, with 16
// guard bytes after it.
Bytes chromaBand;

bool convertDoublingChroma(std::uint8_t* bitmap, std::int32_t bitsPerPixel, std::uint32_t width,
                           std::uint32_t height, const std::uint8_t* luma, const std::uint8_t* chroma1,
                           const std::uint8_t* chroma2, const kelp::ProgressReporter& progress) {
  chromaBand.assign(pcd::chromaDoubledBandBytes(width) + 16, 0xC3);
  return pcd::yccToBitmapChromaDoubled(bitmap, bitsPerPixel, width, height, luma, chroma1, chroma2,
                                       chromaBand.data(), progress);
}

// An upright picture up to 16Base, converted from its half-size chroma
// planes (in rows of the picture's width, the rest of each row other bytes):
// the bitmap, reports and cancels of the straightforward doubling of both
// chroma planes and the conversion of the full-size planes.
TEST(FastPathEquality, ConversionDoublingChromaInBands) {
  struct Case {
    std::uint32_t width, height;
    std::int32_t bitsPerPixel;
    std::uint32_t interval;
    long cancelAt;
  } cases[] = {
      {2, 2, 24, 0, -1},    {6, 4, 32, 0, -1},     {10, 6, 24, 1, -1},    {34, 18, 32, 3, -1},
      {34, 18, 24, 5, 4},   {192, 128, 24, 7, -1}, {192, 128, 32, 17, 0}, {130, 66, 24, 13, 6},
      {768, 512, 32, 93, -1}, {1536, 36, 24, 3, 9},
  };
  std::mt19937 random(37);
  for (const Case& c : cases) {
    const std::uint32_t w = c.width / 2, h = c.height / 2;
    const Bytes luma = randomBytes(random, std::size_t{c.width} * c.height);
    const Bytes chroma1 = randomBytes(random, std::size_t{w} * h), chroma2 = randomBytes(random, std::size_t{w} * h);
    auto inWideRows = [&](const Bytes& plane) {
      Bytes rows(std::size_t{c.width} * h, 0x77);
      for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(rows.data() + std::size_t{y} * c.width, plane.data() + std::size_t{y} * w, w);
      return rows;
    };
    const Conversion expected =
        convert(&exact::yccToBitmap, c.bitsPerPixel, c.width, c.height, luma, exactlyDoubled(chroma1, w, h),
                exactlyDoubled(chroma2, w, h), c.interval, c.cancelAt);
    const Conversion fast = convert(&convertDoublingChroma, c.bitsPerPixel, c.width, c.height, luma,
                                    inWideRows(chroma1), inWideRows(chroma2), c.interval, c.cancelAt);
    const std::string what = describe(c.width, c.height, c.bitsPerPixel, c.interval, c.cancelAt);
    expectTheSame(fast, expected, what);
    EXPECT_TRUE(Bytes(chromaBand.end() - 16, chromaBand.end()) == Bytes(16, 0xC3)) << what << ": beyond the band";
  }
}

// The 64Base conversion from the 16Base planes, upright and turned as the
// driver turns them: the same bitmap, reports and cancels as the
// straightforward doubling of every plane (chroma twice), the conversion of
// the whole doubled planes and, for a picture on its side, the turn of the
// bitmap. The reports count the pixels as stored, whatever the turn; a
// cancel leaves every pixel from its point on as the host supplied it.
TEST(FastPathEquality, ConversionOfDoubledPlanesInBands) {
  struct Case {
    std::uint32_t width, height;  // of the 16Base luma
    std::int32_t bitsPerPixel;
    std::uint32_t interval;  // rows of the doubled picture as stored
    long cancelAt;
  } cases[] = {
      {2, 2, 24, 0, -1},    {6, 4, 32, 0, -1},    {10, 6, 24, 1, -1},   {34, 18, 32, 3, -1},
      {34, 18, 24, 5, 4},   {96, 64, 24, 7, -1},  {96, 64, 32, 9, 2},   {192, 128, 24, 91, -1},
      {192, 128, 32, 17, 0}, {130, 66, 24, 13, 6}, {768, 512, 24, 93, -1},
  };
  std::mt19937 random(31);
  for (const Case& c : cases) {
    const std::uint32_t width = 2 * c.width, height = 2 * c.height;
    const Bytes luma = randomBytes(random, std::size_t{c.width} * c.height);
    const Bytes chroma1 = randomBytes(random, std::size_t{c.width} * c.height / 4);
    const Bytes chroma2 = randomBytes(random, std::size_t{c.width} * c.height / 4);
    const Bytes doubledLuma = exactlyDoubled(luma, c.width, c.height);
    const Bytes doubledChroma1 = exactlyDoubled(exactlyDoubled(chroma1, c.width / 2, c.height / 2), c.width, c.height);
    const Bytes doubledChroma2 = exactlyDoubled(exactlyDoubled(chroma2, c.width / 2, c.height / 2), c.width, c.height);
    const Conversion upright = convert(&exact::yccToBitmap, c.bitsPerPixel, width, height, doubledLuma,
                                       doubledChroma1, doubledChroma2, c.interval, -1);
    const int pixelBytes = c.bitsPerPixel == 32 ? 4 : 3;
    for (int angle : {0, 90, 270}) {
      const std::string what = std::to_string(width) + " x " + std::to_string(height) + ", " +
                               std::to_string(c.bitsPerPixel) + " bits, interval " + std::to_string(c.interval) +
                               ", cancel at " + std::to_string(c.cancelAt) + ", angle " + std::to_string(angle);
      const Bytes expected =
          angle == 0 ? upright.bitmap
                     : exact::rotateRightAngle(angle, upright.bitmap.data(), static_cast<std::int32_t>(width),
                                               static_cast<std::int32_t>(height), c.bitsPerPixel, true);
      // The 16Base planes the conversion doubles: turned ones at their own
      // word-aligned strides, upright ones inside wider rows.
      const bool turned = angle != 0;
      const std::uint32_t w = turned ? c.height : c.width, h = turned ? c.width : c.height;
      const std::uint32_t lumaStride = turned ? (w + 3) / 4 * 4 : w + 6;
      const std::uint32_t chromaStride = turned ? (w / 2 + 3) / 4 * 4 : w + 6;
      auto laidOut = [&](const Bytes& plane, std::uint32_t planeWidth, std::uint32_t planeHeight,
                         std::uint32_t stride) {
        const Bytes source = turned ? exact::rotateRightAngle(angle, plane.data(),
                                                              static_cast<std::int32_t>(planeHeight),
                                                              static_cast<std::int32_t>(planeWidth), 8, false)
                                    : plane;
        Bytes rows(std::size_t{stride} * planeHeight, 0x77);
        for (std::uint32_t y = 0; y < planeHeight; ++y)
          std::memcpy(rows.data() + std::size_t{y} * stride, source.data() + std::size_t{y} * planeWidth, planeWidth);
        return rows;
      };
      const Bytes planeLuma = laidOut(luma, w, h, lumaStride);
      const Bytes planeChroma1 = laidOut(chroma1, w / 2, h / 2, chromaStride);
      const Bytes planeChroma2 = laidOut(chroma2, w / 2, h / 2, chromaStride);
      const pcd::HalfSizePlanes planes{planeLuma.data(), planeChroma1.data(), planeChroma2.data(), w, h,
                                       lumaStride, chromaStride};
      const std::size_t bandBytes = pcd::doubledConversionBandBytes(std::max(width, height));
      Bytes band(bandBytes + 16, 0xC3);

      ReportLog::reports.clear();
      ReportLog::cancelAt = c.cancelAt;
      kelp::ProgressInfo info(height, 3, "loading...");
      const kelp::ProgressReporter progress{c.interval != 0 ? &ReportLog::record : nullptr, &info, c.interval};
      Bytes bitmap(expected.size(), 0x5A);
      const bool finished = pcd::yccToBitmapDoubled(bitmap.data(), c.bitsPerPixel, planes, shiftOfTurn(angle),
                                                    band.data(), width, height, progress);
      const Conversion reference = convert(&exact::yccToBitmap, c.bitsPerPixel, width, height, doubledLuma,
                                           doubledChroma1, doubledChroma2, c.interval, c.cancelAt);
      EXPECT_EQ(finished, reference.finished) << what;
      EXPECT_TRUE(ReportLog::reports == reference.reports) << what << ": the progress reports differ";
      // Converted up to the pixel whose report cancelled (the one before the
      // end report), untouched from there.
      std::size_t convertedBytes = expected.size();
      if (!reference.finished) {
        ASSERT_GE(reference.reports.size(), 2u) << what;
        const std::int32_t cancelled = reference.reports[reference.reports.size() - 2].current;
        convertedBytes = std::size_t(cancelled - 1) * std::size_t(pixelBytes);
      }
      EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.begin() + std::ptrdiff_t(convertedBytes), expected.begin()))
          << what << ": the bitmaps differ";
      EXPECT_TRUE(std::all_of(bitmap.begin() + std::ptrdiff_t(convertedBytes), bitmap.end(),
                              [](std::uint8_t byte) { return byte == 0x5A; }))
          << what << ": written after the cancel";
      EXPECT_TRUE(Bytes(band.end() - 16, band.end()) == Bytes(16, 0xC3)) << what << ": written beyond the band";
    }
  }
}

// ---------------------------------------------------------------------------
// Quarter turn

TEST(FastPathEquality, TurningRandomBitmapsOfManyShapes) {
  struct Shape {
    std::int32_t width, height;
  } shapes[] = {{1, 1},   {3, 2},    {2, 3},    {5, 7},     {8, 8},      {17, 33},     {64, 3},
                {16, 16}, {64, 64},  {96, 64},  {130, 70},  {200, 129},  {768, 512},   {1536, 1024}};
  std::mt19937 random(19);
  for (const Shape& shape : shapes) {
    // 8 bits: the planes of a picture that lies on its side.
    for (std::int32_t bitsPerPixel : {8, 24, 32}) {
      for (bool rowsAligned : {true, false}) {
        const std::size_t stride = glib::rowStride(shape.width, bitsPerPixel, rowsAligned);
        const Bytes bitmap = randomBytes(random, stride * static_cast<std::size_t>(shape.height));
        for (int angle : {90, 270}) {
          const Bytes expected =
              exact::rotateRightAngle(angle, bitmap.data(), shape.width, shape.height, bitsPerPixel, rowsAligned);
          glib::RotateImage rotation;
          glib::VirtualBlock turned;
          std::int32_t newWidth = 0, newHeight = 0;
          ASSERT_TRUE(rotation.rotateRightAngle(angle, bitmap.data(), shape.width, shape.height, bitsPerPixel,
                                                rowsAligned, turned, newWidth, newHeight));
          EXPECT_EQ(newWidth, shape.height);
          EXPECT_EQ(newHeight, shape.width);
          const Bytes fast(turned.get(), turned.get() + expected.size());
          EXPECT_TRUE(fast == expected) << shape.width << " x " << shape.height << ", " << bitsPerPixel
                                        << " bits, aligned " << rowsAligned << ", angle " << angle;
        }
      }
    }
  }
}

}  // namespace
