// decodePicture driven directly with a LoadContext and a memory or file
// stream: exact pixels against the reference decoder, the progress
// sequences, and every exit of the pipeline with what the host saw.
#include "plugin/decode_picture.h"

#include "image/image_record.h"
#include "platform/fault_injection.h"
#include "platform/memory.h"
#include "plugin/progress.h"
#include "stream/mem_stream.h"
#include "stream/stdio_file_stream.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/temp_file.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One call of the progress callback, copied out while the call runs, so that a test can compare it
// after the decode has returned.
struct ProgressCall {
  std::string text;
  std::uint32_t total;
  std::int32_t current;
  std::uint32_t userValue;
  std::uint8_t flag;
};

// One request for a bitmap. The sizes are those asked for, and `bitmap` is null when the host
// refused.
struct AllocCall {
  std::int32_t width, height, bitsPerPixel;
  void* bitmap;
};

// One call of freeBitmap. The length of the image list at that moment shows whether the record was
// already in the list when the bitmap came back.
struct FreeCall {
  void* bitmap;
  std::uint32_t imagesAtThatTime;
};

// A host: recording callbacks, an ImageList of its own, and the bitmaps it
// handed out. One at a time.
class Host {
 public:
  Host() {
    // The fill must come before the assignments below: a field that they leave out then holds 0xA5
    // bytes, not a zero that could pass for a set value.
    std::memset(&context, 0xA5, sizeof context);
    context.allocBitmap = &allocBitmap;
    context.freeBitmap = &freeBitmap;
    context.progress = nullptr;
    context.progressUser = 0x600DF00D;
    context.images.count = 0;
    context.images.capacity = 0;
    context.images.growStep = 4;
    context.images.items = nullptr;
    context.memData = nullptr;
    context.memSize = 0;
    context.wants32Bit = 0;
    current = this;
  }
  // The records are destroyed by hand and given back through platform::release, which lowers the
  // block counts the tests compare. The item array is different: it goes back with std::free, so a
  // test that supplies its own array has to take it from malloc. Each entry still counted must be
  // a real ImageRecord.
  ~Host() {
    for (std::uint32_t i = 0; i < context.images.count; ++i) {
      auto* record = static_cast<glib::ImageRecord*>(context.images.items[i]);
      record->~ImageRecord();
      platform::release(record);
    }
    std::free(context.images.items);
    current = nullptr;
  }

  // Turns the callback on; without this call the context has none. `cancelAtCall` counts the calls
  // from 0 over both phases, and the default of -1 matches no call, so nothing is cancelled.
  void reportProgress(long cancelAtCall = -1) {
    context.progress = &progress;
    cancelAt = cancelAtCall;
  }

  kelp::ResultCode decode(const Bytes& file, std::uint32_t level) {
    VMemStream stream(file.data(), static_cast<std::uint32_t>(file.size()));
    return kelp::decodePicture(stream, context, level);
  }
  // The stream is declared after the temporary file and so is destroyed first; the file is removed
  // only once nothing here reads it.
  kelp::ResultCode decodeFile(const Bytes& file, std::uint32_t level) {
    kelp_test::TempFile onDisk(file);
    VStdioFileStream stream(onDisk.path(), "rb");
    return kelp::decodePicture(stream, context, level);
  }

  const glib::ImageRecord& record(std::uint32_t i = 0) const {
    return *static_cast<const glib::ImageRecord*>(context.images.items[i]);
  }
  // The size comes from the unturned width and height of the request. It also fits a turned
  // picture, since 768 x 512 and 512 x 768 take the same number of bytes. Reading after the decode
  // is fine because the host keeps its bitmaps until it is destroyed.
  Bytes bitmapBytes(const AllocCall& call) const {
    const auto* start = static_cast<const std::uint8_t*>(call.bitmap);
    return Bytes(start, start + std::size_t(call.width) * call.height * (call.bitsPerPixel / 8));
  }
  // The `current` values of one phase in call order, picked by the phase's text: -1 is its start
  // report, -2 its end report, and the values between are its steps.
  std::vector<std::int32_t> currents(const std::string& text) const {
    std::vector<std::int32_t> values;
    for (const ProgressCall& call : progressCalls)
      if (call.text == text) values.push_back(call.current);
    return values;
  }

  kelp::LoadContext context;
  std::vector<AllocCall> allocations;
  std::vector<FreeCall> frees;
  std::vector<ProgressCall> progressCalls;
  bool refuseBitmap = false;
  long cancelAt = -1;
  // The bytes of the plug-in's own blocks when it asked for the bitmap.
  std::size_t pluginBytesAtBitmap = 0;

 private:
  // The bitmap callbacks receive nothing that leads back to their host, so they find it here. A
  // second Host alive at the same time would take over the calls of the first.
  static Host* current;
  std::vector<std::unique_ptr<std::uint8_t[]>> bitmaps;

  static void* KELP_CDECL allocBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
    void* bitmap = nullptr;
    // Taken before the bitmap is made and also when it is refused, so the figure covers only what
    // the plug-in holds at the moment of the request.
    current->pluginBytesAtBitmap = platform::faults::heldBytes();
    if (!current->refuseBitmap) {
      const std::size_t size = std::size_t(width) * height * (bitsPerPixel / 8);
      current->bitmaps.emplace_back(new std::uint8_t[size]);
      // Fresh bitmaps hold 0xCD in every byte, so pixels that the decode leaves unwritten show up
      // in the comparison with the expected bitmap.
      std::memset(current->bitmaps.back().get(), 0xCD, size);
      bitmap = current->bitmaps.back().get();
    }
    current->allocations.push_back({width, height, bitsPerPixel, bitmap});
    return bitmap;
  }
  // Only records the call. The memory stays in `bitmaps`, so tests can still look at pixels and
  // compare pointers afterwards.
  static void KELP_CDECL freeBitmap(void* bitmap) {
    current->frees.push_back({bitmap, current->context.images.count});
  }
  static std::uint8_t KELP_CDECL progress(kelp::ProgressInfo* info) {
    current->progressCalls.push_back({info->text.data, info->total, info->current, info->userValue, info->flag});
    // The call has just been added, so size minus one is its own index from 0. An answer of 0
    // means stop, and 1 means go on.
    return long(current->progressCalls.size()) - 1 == current->cancelAt ? 0 : 1;
  }
};
Host* Host::current = nullptr;

// The four pictures are made once, on first use, and shared by the tests. The enum value is the
// index, so this order must match the enum; a pattern without an entry, such as `flat`, must not
// be asked for here.
const pcdwriter::YccPicture& basePattern(pcdwriter::Pattern pattern) {
  static const pcdwriter::YccPicture pictures[] = {
      pcdwriter::makePattern(pcdwriter::Pattern::gradient, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::edges, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::texture, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::patches, 768, 512),
  };
  return pictures[static_cast<int>(pattern)];
}

struct LevelSize {
  std::uint32_t width, height;
};
// Indexed by level: entry 0 is the overview size and entry 3 is Base, each twice as wide and high
// as the one before.
constexpr LevelSize levelSizes[] = {{96, 64}, {192, 128}, {384, 256}, {768, 512}};

// The bitmap a host must receive for `level` of a file written from `source`:
// the stored planes, chroma doubled, converted, turned as the orientation says.
Bytes expectedBitmap(const pcdwriter::YccPicture& stored, int bytesPerPixel, std::uint8_t orientation) {
  Bytes bitmap = reference::bitmapOf(stored.luma, stored.chroma1, stored.chroma2, stored.width, stored.height,
                                     bytesPerPixel);
  // Only the low two bits choose the turn: 0x05 gives 1 and turns by 270, 0x03 gives 3 and turns
  // by 90, while 0x00 and 0xFE (low bits 2) leave the bitmap as it is.
  switch (orientation & 3) {
    case 1: return reference::turned(bitmap, stored.width, stored.height, bytesPerPixel, 270);
    case 3: return reference::turned(bitmap, stored.width, stored.height, bytesPerPixel, 90);
    default: return bitmap;
  }
}

// ---- Pixels.

TEST(DecodePicture, DeliversTheExactBitmapAtEveryStoredLevelOrientationAndDepth) {
  const pcdwriter::Pattern patterns[] = {pcdwriter::Pattern::gradient, pcdwriter::Pattern::edges,
                                         pcdwriter::Pattern::texture, pcdwriter::Pattern::patches};
  // The whole orientation byte is written; only its low two bits count.
  const std::uint8_t orientations[] = {0x00, 0x05, 0xFE, 0x03};
  int round = 0;
  for (std::uint8_t orientation : orientations) {
    for (int level = 1; level <= 3; ++level) {
      for (bool wants32Bit : {false, true}) {
        // The running count moves to the next pattern with every combination. The 4 orientations,
        // 3 levels and 2 depths make 24 rounds, so each pattern is used six times without running
        // the full product.
        const pcdwriter::YccPicture& source = basePattern(patterns[round++ % 4]);
        pcdwriter::WriteOptions options;
        options.orientation = orientation;
        const Bytes file = pcdwriter::writePicture(source, options);
        SCOPED_TRACE("level " + std::to_string(level) + ", orientation byte " + std::to_string(orientation) +
                     (wants32Bit ? ", 32 bits" : ", 24 bits"));
        Host host;
        // Any nonzero value has to select 32 bits; 0x80 would fail a check that looks at the
        // lowest bit alone.
        host.context.wants32Bit = wants32Bit ? 0x80 : 0;
        ASSERT_EQ(host.decode(file, level), kelp::RCOK);

        const LevelSize size = levelSizes[level];
        const int bitsPerPixel = wants32Bit ? 32 : 24;
        // Orientations 1 and 3 lay the picture on its side, so the record has width and height
        // swapped although the bitmap was requested unturned.
        const bool turned = (orientation & 1) != 0;
        ASSERT_EQ(host.allocations.size(), 1u);
        EXPECT_EQ(host.allocations[0].width, std::int32_t(size.width));  // asked for unturned
        EXPECT_EQ(host.allocations[0].height, std::int32_t(size.height));
        EXPECT_EQ(host.allocations[0].bitsPerPixel, bitsPerPixel);
        ASSERT_EQ(host.context.images.count, 1u);
        const glib::ImageRecord& record = host.record();
        EXPECT_EQ(record.bitsPerPixel, bitsPerPixel);
        EXPECT_EQ(record.width, std::int32_t(turned ? size.height : size.width));
        EXPECT_EQ(record.height, std::int32_t(turned ? size.width : size.height));
        // The record points straight at the host's bitmap and does not own it, so destroying the
        // record must leave the pixels alone.
        EXPECT_EQ(record.pixels, host.allocations[0].bitmap);
        EXPECT_EQ(record.ownsData, 0);
        EXPECT_EQ(host.bitmapBytes(host.allocations[0]),
                  expectedBitmap(pcdwriter::expectedPicture(source, level), bitsPerPixel / 8, orientation));
        // The bitmap comes back as null, once, after the record is in the list.
        ASSERT_EQ(host.frees.size(), 1u);
        EXPECT_EQ(host.frees[0].bitmap, nullptr);
        EXPECT_EQ(host.frees[0].imagesAtThatTime, 1u);
      }
    }
  }
}

// Level 0, the first number past 6 and two values with the top bit set all have to give the 768 x
// 512 picture. The large ones would also catch a level that is treated as signed and compared only
// with an upper limit.
TEST(DecodePicture, LevelsThatAPictureFileCannotServeBecomeBase) {
  const pcdwriter::YccPicture& source = basePattern(pcdwriter::Pattern::edges);
  const Bytes file = pcdwriter::writePicture(source);
  const Bytes expected = expectedBitmap(pcdwriter::expectedPicture(source, 3), 3, 0);
  for (std::uint32_t level : {0u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
    Host host;
    ASSERT_EQ(host.decode(file, level), kelp::RCOK) << level;
    ASSERT_EQ(host.allocations.size(), 1u);
    EXPECT_EQ(host.allocations[0].width, 768);
    EXPECT_EQ(host.bitmapBytes(host.allocations[0]), expected) << level;
  }
}

TEST(DecodePicture, AnOverviewFileIsAlwaysItsNinetySixBySixtyFourPicture) {
  const pcdwriter::YccPicture source = pcdwriter::makePattern(pcdwriter::Pattern::texture, 96, 64);
  pcdwriter::WriteOptions options;
  options.orientation = 1;
  Bytes file = pcdwriter::writeOverview(source, options);
  // Makes sure bytes 2048 to 2054 exist before the picture signature is written over them; a
  // shorter file is extended with zeros.
  file.resize(std::max<std::size_t>(file.size(), 2048 + 7));
  std::memcpy(&file[2048], "PCD_IPI", 7);  // an overview file whatever stands here
  const Bytes expected = expectedBitmap(pcdwriter::expectedPicture(source, 0), 4, 1);
  // The requested level must have no effect, neither 4 and 6, which mean residual passes in a
  // picture file, nor 9, which is no level at all. Orientation 1 makes the 96 x 64 picture 64 wide
  // and 96 high.
  for (std::uint32_t level : {0u, 1u, 3u, 4u, 6u, 9u}) {
    Host host;
    host.context.wants32Bit = 1;
    ASSERT_EQ(host.decode(file, level), kelp::RCOK) << level;
    EXPECT_EQ(host.record().width, 64);
    EXPECT_EQ(host.record().height, 96);
    EXPECT_EQ(host.bitmapBytes(host.allocations[0]), expected) << level;
  }
}

TEST(DecodePicture, ReadsFromAFileStreamAsFromMemory) {
  const pcdwriter::YccPicture& source = basePattern(pcdwriter::Pattern::patches);
  pcdwriter::WriteOptions options;
  options.orientation = 3;
  const Bytes file = pcdwriter::writePicture(source, options);
  Host host;
  ASSERT_EQ(host.decodeFile(file, 2), kelp::RCOK);
  EXPECT_EQ(host.bitmapBytes(host.allocations[0]), expectedBitmap(pcdwriter::expectedPicture(source, 2), 3, 3));
}

// Levels 4 to 6 climb from Base through the residual sections; 64Base is the
// 16Base picture doubled once more, with no data of its own.
struct HigherLevelCase {
  int level;
  std::uint8_t orientation;
  bool wants32Bit;
  std::vector<std::int32_t> loading;
};

// Doubles each plane on its own. The chroma planes are half as wide and high as luma, so for a
// 3072 x 2048 picture they grow from 1536 x 1024 to 3072 x 2048 while luma becomes 6144 x 4096.
pcdwriter::YccPicture doubledPicture(const pcdwriter::YccPicture& picture) {
  pcdwriter::YccPicture doubled(2 * picture.width, 2 * picture.height);
  doubled.luma = reference::doubled(picture.luma, picture.width, picture.height);
  doubled.chroma1 = reference::doubled(picture.chroma1, picture.width / 2, picture.height / 2);
  doubled.chroma2 = reference::doubled(picture.chroma2, picture.width / 2, picture.height / 2);
  return doubled;
}

TEST(DecodePicture, HigherLevelsAddTheResidualPasses) {
  const pcdwriter::EncodedPicture fourBase =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::gradient, 1536, 1024));
  const pcdwriter::EncodedPicture sixteenBase =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 3072, 2048));
  // The first steps come from reading Base, 102 apart at level 4, 186 at level 5 and 182 at level
  // 6. The values after them, such as 512, or 1024 and 2048, belong to the residual passes: a
  // Base-only file asked for level 4 stops after 511, and for level 5 after 373.
  const HigherLevelCase cases[] = {
      {4, 0, false, {-1, 1, 103, 205, 307, 409, 511, 512, -2}},
      {4, 1, true, {-1, 1, 103, 205, 307, 409, 511, 512, -2}},
      {5, 3, false, {-1, 1, 187, 373, 1024, 2048, -2}},
      {6, 0, true, {-1, 1, 183, 365, 2048, 4096, -2}},
  };
  for (const HigherLevelCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    const pcdwriter::EncodedPicture& encoded = c.level == 4 ? fourBase : sixteenBase;
    Bytes file = encoded.file;
    // Byte 3586 holds the orientation. Patching it in a copy lets several cases share one encoded
    // picture, since encoding the large ones again would only cost time.
    file[3586] = c.orientation;
    // `levels` is indexed by level and has the decoded planes up to 16Base; the 64Base expectation
    // is made by doubling entry 5.
    const pcdwriter::YccPicture stored = c.level == 6 ? doubledPicture(encoded.levels[5]) : encoded.levels[c.level];
    Host host;
    host.reportProgress();
    host.context.wants32Bit = c.wants32Bit ? 1 : 0;
    ASSERT_EQ(host.decode(file, c.level), kelp::RCOK);
    EXPECT_EQ(host.currents("loading..."), c.loading);
    ASSERT_EQ(host.allocations.size(), 1u);
    EXPECT_EQ(host.allocations[0].width, std::int32_t(stored.width));
    EXPECT_EQ(host.bitmapBytes(host.allocations[0]), expectedBitmap(stored, c.wants32Bit ? 4 : 3, c.orientation));
  }
}

// A 64Base load holds no 64Base plane: its planes are the 16Base ones, and
// what it holds beside the host's bitmap (the planes and the conversion's
// band, or for a picture on its side the turned planes) is at most 18 MiB,
// so that the load with its 24-bit bitmap of 72 MiB stays within 90 MiB.
// Before the bitmap, a turned load holds the planes and their turned copy
// at once, still less than one 64Base plane.
TEST(DecodePicture, ASixtyFourBaseLoadHoldsNoSixtyFourBasePlane) {
  const pcdwriter::EncodedPicture encoded =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 3072, 2048));
  // One byte per sample gives 24 MiB. The 16Base planes take 6 + 1.5 + 1.5 = 9 MiB, so even
  // together with a turned copy they come to 18 MiB and stay below this limit.
  const std::size_t sixtyFourBasePlane = std::size_t{6144} * 4096;
  const std::size_t besideTheBitmap = std::size_t{18} << 20;
  for (std::uint8_t orientation : {0, 1, 3}) {
    for (bool wants32Bit : {false, true}) {
      const std::string what = "orientation " + std::to_string(orientation) + (wants32Bit ? ", 32 bits" : ", 24 bits");
      Bytes file = encoded.file;
      file[3586] = orientation;
      // Both measurements are taken relative to this value, so blocks held before the load do not
      // count against it.
      const std::size_t heldBefore = platform::faults::heldBytes();
      Host host;
      host.context.wants32Bit = wants32Bit ? 1 : 0;
      platform::faults::reset();
      ASSERT_EQ(host.decode(file, 6), kelp::RCOK) << what;
      EXPECT_LE(host.pluginBytesAtBitmap - heldBefore, besideTheBitmap) << what;
      EXPECT_LT(platform::faults::peakHeldBytes() - heldBefore, sixtyFourBasePlane) << what;
    }
  }
}

TEST(DecodePicture, FourBasePictureConvertsInElevenSteps) {
  const pcdwriter::EncodedPicture encoded =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::flat, 1536, 1024));
  Host host;
  host.reportProgress();
  ASSERT_EQ(host.decode(encoded.file, 4), kelp::RCOK);
  std::vector<std::int32_t> expected = {-1};
  // A step is 102 rows of 1536 pixels, 156672 in all, and `current` is the number of its first
  // pixel, counted from 1. Ten steps cover 1020 of the 1024 rows, so an eleventh, starting at
  // 1566721, is needed for the last four.
  for (std::int32_t i = 0; i < 11; ++i) expected.push_back(i * 156672 + 1);
  expected.push_back(-2);
  EXPECT_EQ(host.currents("prepare..."), expected);
}

// ---- Progress.

TEST(DecodePicture, BasePictureReportsLoadingThenPrepare) {
  const Bytes file = pcdwriter::writePicture(basePattern(pcdwriter::Pattern::gradient));
  Host host;
  host.reportProgress();
  ASSERT_EQ(host.decode(file, 3), kelp::RCOK);
  // Both phases go in quarters: 512 rows in steps of 128, then 768 x 512 = 393216 pixels in steps
  // of 98304. The 0 in the fourth column is only a filler; the loop below checks the user value
  // against the one set by Host.
  const std::vector<ProgressCall> expected = {
      {"loading...", 512, -1, 0, 1},         {"loading...", 512, 1, 0, 1},
      {"loading...", 512, 129, 0, 1},        {"loading...", 512, 257, 0, 1},
      {"loading...", 512, 385, 0, 1},        {"loading...", 512, -2, 0, 1},
      {"prepare...", 393216, -1, 0, 1},      {"prepare...", 393216, 1, 0, 1},
      {"prepare...", 393216, 98305, 0, 1},   {"prepare...", 393216, 196609, 0, 1},
      {"prepare...", 393216, 294913, 0, 1},  {"prepare...", 393216, -2, 0, 1},
  };
  ASSERT_EQ(host.progressCalls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(host.progressCalls[i].text, expected[i].text) << i;
    EXPECT_EQ(host.progressCalls[i].total, expected[i].total) << i;
    EXPECT_EQ(host.progressCalls[i].current, expected[i].current) << i;
    EXPECT_EQ(host.progressCalls[i].userValue, 0x600DF00Du) << i;
    EXPECT_EQ(host.progressCalls[i].flag, 1) << i;
  }
}

// The callback is set, yet a load below Base makes no call at all, not even a start or end report,
// so the host gets no chance to cancel it.
TEST(DecodePicture, SmallLevelsAndNoCallbackReportNothing) {
  const Bytes file = pcdwriter::writePicture(basePattern(pcdwriter::Pattern::gradient));
  for (std::uint32_t level : {1u, 2u}) {
    Host host;
    host.reportProgress();
    ASSERT_EQ(host.decode(file, level), kelp::RCOK);
    EXPECT_TRUE(host.progressCalls.empty()) << level;
  }
}

struct CancelCase {
  const char* name;
  // Index from 0 over all calls of the load. A full Base load makes twelve: 0 to 5 are the loading
  // phase and 6 to 11 the prepare phase, so 7 is the first conversion step.
  long cancelAtCall;
  kelp::ResultCode result;
  std::vector<std::int32_t> loading, prepare;
  bool bitmapRequested;
};

TEST(DecodePicture, CancellingTheLoad) {
  // A stop counts only at a step report. While reading it gives USRA before a bitmap is requested;
  // during conversion it gives BADI, and the bitmap has to go back. In both cases the phase still
  // sends its end report of -2. The answers to the start and end reports tried here change
  // nothing.
  const CancelCase cases[] = {
      {"at the first reading step", 1, kelp::USRA, {-1, 1, -2}, {}, false},
      {"at a later reading step", 3, kelp::USRA, {-1, 1, 129, 257, -2}, {}, false},
      {"at the first conversion step", 7, kelp::BADI, {-1, 1, 129, 257, 385, -2}, {-1, 1, -2}, true},
      {"at the start report (ignored)", 0, kelp::RCOK, {-1, 1, 129, 257, 385, -2},
       {-1, 1, 98305, 196609, 294913, -2}, true},
      {"at the loading end report (ignored)", 5, kelp::RCOK, {-1, 1, 129, 257, 385, -2},
       {-1, 1, 98305, 196609, 294913, -2}, true},
  };
  const Bytes file = pcdwriter::writePicture(basePattern(pcdwriter::Pattern::edges));
  for (const CancelCase& c : cases) {
    Host host;
    host.reportProgress(c.cancelAtCall);
    EXPECT_EQ(host.decode(file, 3), c.result) << c.name;
    EXPECT_EQ(host.currents("loading..."), c.loading) << c.name;
    EXPECT_EQ(host.currents("prepare..."), c.prepare) << c.name;
    EXPECT_EQ(host.context.images.count, c.result == kelp::RCOK ? 1u : 0u) << c.name;
    ASSERT_EQ(host.allocations.size(), c.bitmapRequested ? 1u : 0u) << c.name;
    if (c.bitmapRequested) {
      ASSERT_EQ(host.frees.size(), 1u) << c.name;
      // Each requested bitmap is answered by exactly one freeBitmap call. Null tells the host that
      // the record now uses the bitmap; the pointer itself means the load failed and the host has
      // to free it.
      EXPECT_EQ(host.frees[0].bitmap, c.result == kelp::RCOK ? nullptr : host.allocations[0].bitmap) << c.name;
    } else {
      EXPECT_TRUE(host.frees.empty()) << c.name;
    }
  }
}

// ---- Every exit.

struct ExitCase {
  const char* name;
  Bytes file;
  std::uint32_t level;
  bool fromFile;
  kelp::ResultCode result;
  std::vector<std::int32_t> loading;  // what the host saw of the loading phase
};

// Writes the texture picture, cut to `truncateAt` bytes when that is given and whole when it is
// nullopt.
Bytes pictureWith(std::optional<std::uint32_t> truncateAt, std::uint32_t fileSize = 0) {
  pcdwriter::WriteOptions options;
  options.truncateAt = truncateAt;
  options.fileSize = fileSize;
  return pcdwriter::writePicture(basePattern(pcdwriter::Pattern::texture), options);
}

TEST(DecodePicture, InputsThatEndInBadPicture) {
  Bytes unsigned6144 = pictureWith(std::nullopt);
  // Overwrites the picture signature, leaving a file of full length that carries neither
  // signature.
  std::memset(&unsigned6144[2048], 'x', 7);
  Bytes overviewSignatureOnly = pictureWith(std::nullopt);
  std::memcpy(&overviewSignatureOnly[0], "PCD_OP", 6);  // six letters are not the signature
  std::memset(&overviewSignatureOnly[2048], 0, 7);
  // Memory and disk fail at different points. With 100000 bytes, the memory stream already refuses
  // the seek to Base at 196608, so nothing is reported; on disk the seek succeeds and only the
  // reads fail. Failed reads do not stop the step reports: the host sees the whole loading phase
  // and then gets BADI, without a bitmap request.
  const ExitCase cases[] = {
      {"a file of 6143 bytes", pictureWith(6143), 3, false, kelp::BADI, {}},
      {"a file of 6143 bytes on disk", pictureWith(6143), 3, true, kelp::BADI, {}},
      {"no signature", unsigned6144, 3, false, kelp::BADI, {}},
      {"half an overview signature", overviewSignatureOnly, 3, false, kelp::BADI, {}},
      {"header only: the seek to Base/16 fails", pictureWith(6144), 1, false, kelp::BADI, {}},
      {"the seek to Base fails", pictureWith(100000), 3, false, kelp::BADI, {}},
      {"cut inside the Base data", pictureWith(196608 + 300000), 3, false, kelp::BADI,
       {-1, 1, 129, 257, 385, -2}},
      {"cut inside the Base data, on disk", pictureWith(196608 + 300000), 3, true, kelp::BADI,
       {-1, 1, 129, 257, 385, -2}},
      {"past the end on disk: every read fails", pictureWith(100000), 3, true, kelp::BADI,
       {-1, 1, 129, 257, 385, -2}},
      {"4Base asked of a Base-only file", pictureWith(std::nullopt), 4, false, kelp::BADI, {-1, 1, 103, 205, 307, 409, 511, -2}},
      {"4Base asked of a Base-only file, on disk", pictureWith(std::nullopt), 4, true, kelp::BADI,
       {-1, 1, 103, 205, 307, 409, 511, -2}},
      {"16Base asked of a Base-only file", pictureWith(std::nullopt), 5, true, kelp::BADI, {-1, 1, 187, 373, -2}},
  };
  for (const ExitCase& c : cases) {
    // Compared while the host is still alive, so its destructor cannot hide a block that the
    // failed decode left behind.
    const long blocksBefore = platform::faults::outstandingBlocks();
    Host host;
    host.reportProgress();
    EXPECT_EQ(c.fromFile ? host.decodeFile(c.file, c.level) : host.decode(c.file, c.level), c.result) << c.name;
    EXPECT_EQ(host.currents("loading..."), c.loading) << c.name;
    EXPECT_TRUE(host.allocations.empty()) << c.name;
    EXPECT_TRUE(host.frees.empty()) << c.name;
    EXPECT_EQ(host.context.images.count, 0u) << c.name;
    EXPECT_EQ(platform::faults::outstandingBlocks(), blocksBefore) << c.name;
  }
}

// A refused bitmap ends the load with OMEM after the loading phase has closed and before prepare
// starts. freeBitmap is still called once, with null, as there is nothing to give back.
TEST(DecodePicture, NoBitmapFromTheHost) {
  Host host;
  host.reportProgress();
  host.refuseBitmap = true;
  EXPECT_EQ(host.decode(pictureWith(std::nullopt), 3), kelp::OMEM);
  EXPECT_EQ(host.currents("loading...").back(), -2);
  EXPECT_TRUE(host.currents("prepare...").empty());
  ASSERT_EQ(host.frees.size(), 1u);
  EXPECT_EQ(host.frees[0].bitmap, nullptr);
  EXPECT_EQ(host.context.images.count, 0u);
}

TEST(DecodePicture, AListThatCannotGrowGetsNothingAndTheBitmapComesBack) {
  const long blocksBefore = platform::faults::outstandingBlocks();
  Bytes file = pictureWith(std::nullopt);
  // Its address serves as a recognisable list entry, to show that the failed growth left the old
  // contents in place.
  void* placeholder = nullptr;
  {
    // The inner scope destroys the host before the block count is compared at the end.
    Host host;
    // Full, and its next growth would not fit the address space.
    host.context.images.items = static_cast<void**>(std::malloc(sizeof(void*)));
    host.context.images.items[0] = &placeholder;
    host.context.images.count = 1;
    host.context.images.capacity = 1;
    host.context.images.growStep = 0xFFFFFFFFu;
    EXPECT_EQ(host.decode(file, 1), kelp::OMEM);
    EXPECT_EQ(host.context.images.count, 1u);
    EXPECT_EQ(host.context.images.items[0], &placeholder);
    ASSERT_EQ(host.frees.size(), 1u);
    EXPECT_EQ(host.frees[0].bitmap, host.allocations[0].bitmap);
    host.context.images.count = 0;  // the placeholder is not a record
  }
  EXPECT_EQ(platform::faults::outstandingBlocks(), blocksBefore);
}

// Each allocation of a turned Base decode with progress, failed in turn: the
// header, the progress text, the three planes, the turn's block, the record
// and the record's text and byte array.
struct AllocationCase {
  const char* what;
  kelp::ResultCode result;
  std::vector<std::int32_t> loading;
  bool bitmapRequested;
};

// Orientation 1 is needed so that the turn's block is among the allocations. The table follows the
// order in which the decode allocates, so a new, removed or moved allocation means changing the
// table too.
TEST(DecodePicture, EveryAllocationThatFailsEndsCleanly) {
  pcdwriter::WriteOptions options;
  options.orientation = 1;
  const Bytes file = pcdwriter::writePicture(basePattern(pcdwriter::Pattern::gradient), options);
  const std::vector<std::int32_t> all = {-1, 1, 129, 257, 385, -2};
  // What the host sees depends on how far the load got: nothing for the header and the progress
  // text, a start report without an end report for the planes, and the full loading phase with a
  // bitmap to give back for the rest. A failed turn alone gives IERR; the others give OMEM.
  const AllocationCase cases[] = {
      {"header", kelp::OMEM, {}, false},
      {"progress text", kelp::OMEM, {}, false},
      {"chroma1", kelp::OMEM, {-1}, false},
      {"chroma2", kelp::OMEM, {-1}, false},
      {"luma", kelp::OMEM, {-1}, false},
      {"turn's block", kelp::IERR, all, true},
      {"record", kelp::OMEM, all, true},
      {"record text", kelp::OMEM, all, true},
      {"record bytes", kelp::OMEM, all, true},
  };
  {
    Host host;
    host.reportProgress();
    platform::faults::reset();
    ASSERT_EQ(host.decode(file, 3), kelp::RCOK);
    // A run without faults must make exactly as many allocations as the table has rows; otherwise
    // the loop below would miss some or blame the wrong one.
    ASSERT_EQ(platform::faults::allocationCount(), long(std::size(cases)));
  }
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const AllocationCase& c = cases[k];
    const long blocksBefore = platform::faults::outstandingBlocks();
    Host host;
    host.reportProgress();
    // Lets k allocations succeed and fails the next: 0 hits the header, 5 the turn's block.
    platform::faults::failAfter(long(k));
    const kelp::ResultCode result = host.decode(file, 3);
    // The fault is lifted before the checks, which is why the result is kept in a variable first.
    platform::faults::reset();
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(host.currents("loading..."), c.loading) << c.what;
    EXPECT_EQ(host.context.images.count, 0u) << c.what;
    ASSERT_EQ(host.allocations.size(), c.bitmapRequested ? 1u : 0u) << c.what;
    if (c.bitmapRequested) {
      // Given back exactly once, as the bitmap itself: the host must free it.
      ASSERT_EQ(host.frees.size(), 1u) << c.what;
      EXPECT_EQ(host.frees[0].bitmap, host.allocations[0].bitmap) << c.what;
    } else {
      EXPECT_TRUE(host.frees.empty()) << c.what;
    }
    EXPECT_EQ(platform::faults::outstandingBlocks(), blocksBefore) << c.what;
  }
}

// The count is read while the host lives, since its destructor would release the record as well.
// The header, the planes and the turn's block must be gone by then; the host's bitmap and item
// array are not part of this count.
TEST(DecodePicture, ATurnedLoadKeepsNoMemoryOfTheTurn) {
  const long blocksBefore = platform::faults::outstandingBlocks();
  pcdwriter::WriteOptions options;
  options.orientation = 3;
  const Bytes file = pcdwriter::writePicture(basePattern(pcdwriter::Pattern::gradient), options);
  Host host;
  ASSERT_EQ(host.decode(file, 3), kelp::RCOK);
  // What remains is the record and its two 64-byte blocks, which the host now owns.
  EXPECT_EQ(platform::faults::outstandingBlocks(), blocksBefore + 3);
}

}  // namespace
