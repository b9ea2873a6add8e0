// Decoding end to end, as a host sees it: kelp.so / kelp.dll loaded by name,
// writer-made pictures loaded through LoadImageData and LoadImageThumbnail
// from a path and from memory, the bitmap compared with the reference
// decoder's, and the image record read as raw bytes at its offsets.
#include "tests/support/host_harness.h"
#include "tests/support/reference_decoder.h"
#include "tests/support/temp_file.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace harness;
using Bytes = std::vector<std::uint8_t>;

using Decode = PluginTest;

// The four pictures are built on the first call and kept for the whole run, so the returned
// reference stays good and the 768 x 512 patterns are not made again for each load.
const pcdwriter::YccPicture& pattern(int index) {
  static const pcdwriter::YccPicture pictures[] = {
      pcdwriter::makePattern(pcdwriter::Pattern::gradient, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::edges, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::texture, 768, 512),
      pcdwriter::makePattern(pcdwriter::Pattern::patches, 768, 512),
  };
  // The remainder lets callers pass a running counter: 5 gives the edges picture, as 1 does. The
  // index must not be negative.
  return pictures[index % 4];
}

// Encodes one of the shared patterns with the given orientation. A test must hand the same index
// to pattern() when it works out what to expect, or it compares two different pictures.
Bytes pictureFile(int patternIndex, std::uint8_t orientation = 0) {
  pcdwriter::WriteOptions options;
  options.orientation = orientation;
  return pcdwriter::writePicture(pattern(patternIndex), options);
}

// The stored planes of one level, converted and set upright.
Bytes expectedBitmap(const pcdwriter::YccPicture& stored, int bytesPerPixel, std::uint8_t orientation) {
  // Conversion comes first, at the stored size; the turn then works on finished pixels, which is
  // why it needs the stored width and height and the pixel size.
  Bytes bitmap = reference::bitmapOf(stored.luma, stored.chroma1, stored.chroma2, stored.width, stored.height,
                                     bytesPerPixel);
  // Only the low two bits choose the turn. Orientation 1 is expected turned by 270 and 3 by 90,
  // both of which swap width and height; 0 and 2 are expected just as stored.
  if ((orientation & 3) == 1) return reference::turned(bitmap, stored.width, stored.height, bytesPerPixel, 270);
  if ((orientation & 3) == 3) return reference::turned(bitmap, stored.width, stored.height, bytesPerPixel, 90);
  return bitmap;
}

// ---- Pixels through both loaders.

TEST_F(Decode, LoadImageDataDeliversEveryStoredLevelUprightAtBothDepths) {
  // With `given` false the load gets a null request and must answer with Base, level 3. In the
  // other rows the expected level is the smallest one that covers the request: 200 x 200 does not
  // fit in 192 x 128, so 384 x 256 is due.
  struct Request {
    bool given;
    std::int32_t width, height;
    int level;
  };
  // Requests in the host's view: a portrait picture answers with its turned sizes.
  const Request requests[] = {{true, 100, 100, 1}, {true, 200, 200, 2}, {false, 0, 0, 3}};
  // Advances with each load. Two depths times two sources make four loads, so each pair of
  // orientation and request goes through all four patterns once.
  int round = 0;
  for (std::uint8_t orientation : {0, 1, 2, 3}) {
    for (const Request& r : requests) {
      for (bool wants32Bit : {false, true}) {
        for (bool fromMemory : {false, true}) {
          SCOPED_TRACE(::testing::Message() << "level " << r.level << ", orientation " << int(orientation)
                                            << (wants32Bit ? ", 32 bits" : ", 24 bits")
                                            << (fromMemory ? ", memory" : ", file"));
          // The checks below read allocations[0], which has to be the bitmap of this load and not
          // of the round before.
          resetCallbacks();
          const int patternIndex = round++;
          const Bytes file = pictureFile(patternIndex, orientation);
          // In the memory rounds the file on disk is left empty and the path names nothing that
          // exists, so a correct picture can come only from the memory input.
          kelp_test::TempFile onDisk(fromMemory ? Bytes{} : file);
          HostContext context;
          context.setWants32Bit(wants32Bit);
          if (fromMemory) context.setMemoryInput(file.data(), std::uint32_t(file.size()));
          SizeRequestBuffer request(r.width, r.height);
          const char* path = fromMemory ? "no such file.pcd" : onDisk.path();
          ASSERT_EQ(codeText(plugin.loadImageData(path, context.record(), r.given ? request.record() : nullptr)),
                    codeText(RCOK));

          // The expectation starts from the source pattern, brought to the level's size by the
          // writer's own code, and not from anything the plug-in returned.
          const pcdwriter::YccPicture stored = pcdwriter::expectedPicture(pattern(patternIndex), r.level);
          // Odd orientations are portrait. Level 1 is stored as 192 x 128, so with orientation 1
          // the host must see 128 x 192.
          const bool turned = (orientation & 1) != 0;
          const std::int32_t width = std::int32_t(turned ? stored.height : stored.width);
          const std::int32_t height = std::int32_t(turned ? stored.width : stored.height);
          const int bitsPerPixel = wants32Bit ? 32 : 24;
          // The bitmap is asked for at the stored size, then turned in place.
          EXPECT_EQ(callbackLog().allocations[0].width, std::int32_t(stored.width));
          EXPECT_EQ(callbackLog().allocations[0].height, std::int32_t(stored.height));
          EXPECT_EQ(callbackLog().allocations[0].bitsPerPixel, bitsPerPixel);
          EXPECT_EQ(deliveredBitmap(context, width, height, bitsPerPixel),
                    expectedBitmap(stored, bitsPerPixel / 8, orientation));
          // The request is also an output: the load writes the delivered size back into it. A
          // request of 100 x 100 comes back as 192 x 128, or as 128 x 192 for a portrait picture.
          if (r.given) {
            EXPECT_EQ(request.width(), width);
            EXPECT_EQ(request.height(), height);
          }
          EXPECT_TRUE(context.hostBytesUntouched());
        }
      }
    }
  }
}

// Without a thumbnail size the loader must fall back to level 1. A size beyond the largest level
// of the file, such as 1000 x 1000 here, gets that largest level, the 768 x 512 Base. No depth is
// set, so 24 bits are expected.
TEST_F(Decode, LoadImageThumbnailDeliversTheNearestStoredLevel) {
  struct Case {
    bool hasThumbSize;
    std::int32_t width, height;
    int level;
  };
  const Case cases[] = {{false, 0, 0, 1}, {true, 160, 120, 1}, {true, 300, 200, 2}, {true, 1000, 1000, 3}};
  int round = 0;
  for (const Case& c : cases) {
    for (std::uint8_t orientation : {0, 3}) {
      SCOPED_TRACE(::testing::Message() << "thumbnail " << c.width << " x " << c.height << ", orientation "
                                        << int(orientation));
      resetCallbacks();
      const int patternIndex = round++;
      const Bytes file = pictureFile(patternIndex, orientation);
      HostContext context;
      context.setMemoryInput(file.data(), std::uint32_t(file.size()));
      if (c.hasThumbSize) context.setThumbSize(c.width, c.height);
      ASSERT_EQ(codeText(plugin.loadImageThumbnail("", context.record())), codeText(RCOK));
      const pcdwriter::YccPicture stored = pcdwriter::expectedPicture(pattern(patternIndex), c.level);
      const bool turned = orientation == 3;
      EXPECT_EQ(deliveredBitmap(context, std::int32_t(turned ? stored.height : stored.width),
                                std::int32_t(turned ? stored.width : stored.height), 24),
                expectedBitmap(stored, 3, orientation));
    }
  }
}

// 4Base and 16Base come from the residual sections; 64Base is the 16Base
// picture doubled (the reference doubling here, not the plug-in's).
TEST_F(Decode, HigherLevelsThroughBothLoaders) {
  // The source size decides how far the encoded file reaches: 1536 x 1024 gives levels up to
  // 4Base, 3072 x 2048 up to 16Base. `levels` holds the pictures a correct decode should give,
  // indexed by level.
  const pcdwriter::EncodedPicture fourBase =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::gradient, 1536, 1024));
  const pcdwriter::EncodedPicture sixteenBase =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::patches, 3072, 2048));
  // Each plane is doubled by itself. The chroma planes are half the luma size both ways, so 1536 x
  // 1024 becomes 3072 x 2048, which is again half of 6144 x 4096.
  pcdwriter::YccPicture sixtyFourBase(6144, 4096);
  const pcdwriter::YccPicture& top = sixteenBase.levels[5];
  sixtyFourBase.luma = reference::doubled(top.luma, 3072, 2048);
  sixtyFourBase.chroma1 = reference::doubled(top.chroma1, 1536, 1024);
  sixtyFourBase.chroma2 = reference::doubled(top.chroma2, 1536, 1024);
  // The file and the expected picture are held by reference, as they run to many megabytes; the
  // encoded pictures above must therefore outlive the cases.
  struct Case {
    const char* name;
    const Bytes& file;
    bool thumbnail;
    std::int32_t width, height;  // the request or the thumbnail size
    const pcdwriter::YccPicture& stored;
  };
  // 1000 x 700 is more than Base's 768 x 512 and so needs 4Base. 7000 x 5000 is more than even
  // 64Base, and the largest level answers.
  const Case cases[] = {
      {"4Base by request", fourBase.file, false, 1000, 700, fourBase.levels[4]},
      {"16Base by request", sixteenBase.file, false, 2000, 1500, sixteenBase.levels[5]},
      {"64Base by thumbnail size", sixteenBase.file, true, 7000, 5000, sixtyFourBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCallbacks();
    HostContext context;
    context.setMemoryInput(c.file.data(), std::uint32_t(c.file.size()));
    SizeRequestBuffer request(c.width, c.height);
    if (c.thumbnail) context.setThumbSize(c.width, c.height);
    const std::uint32_t result = c.thumbnail ? plugin.loadImageThumbnail("", context.record())
                                             : plugin.loadImageData("", context.record(), request.record());
    ASSERT_EQ(codeText(result), codeText(RCOK));
    EXPECT_EQ(deliveredBitmap(context, std::int32_t(c.stored.width), std::int32_t(c.stored.height), 24),
              expectedBitmap(c.stored, 3, 0));
  }
}

// An overview file holds a single 96 x 64 picture, so the size asked for cannot change the result.
// The thumbnail sizes 100, 800 and 5000 would each choose a different level in a full 16Base file.
TEST_F(Decode, AnOverviewFileGivesItsOnePictureAtAnyLevel) {
  const pcdwriter::YccPicture source = pcdwriter::makePattern(pcdwriter::Pattern::patches, 96, 64);
  const Bytes file = pcdwriter::writeOverview(source);
  const Bytes expected = expectedBitmap(pcdwriter::expectedPicture(source, 0), 4, 0);
  kelp_test::TempFile onDisk(file);
  {
    // 1000 x 700 finds no level in a small file: Base is chosen, the overview delivered.
    HostContext context;
    context.setWants32Bit(true);
    SizeRequestBuffer request(1000, 700);
    ASSERT_EQ(codeText(plugin.loadImageData(onDisk.path(), context.record(), request.record())), codeText(RCOK));
    EXPECT_EQ(deliveredBitmap(context, 96, 64, 32), expected);
  }
  for (std::int32_t thumb : {100, 800, 5000}) {
    resetCallbacks();
    HostContext context;
    context.setWants32Bit(true);
    context.setThumbSize(thumb, thumb);
    ASSERT_EQ(codeText(plugin.loadImageThumbnail(onDisk.path(), context.record())), codeText(RCOK)) << thumb;
    EXPECT_EQ(deliveredBitmap(context, 96, 64, 32), expected) << thumb;
  }
}

TEST_F(Decode, TheRecordCarriesTheValuesAHostReads) {
  // Orientation 1 turns the 768 x 512 Base to 512 x 768, so a record still carrying the stored
  // size would fail the width and height checks.
  const Bytes file = pictureFile(0, 1);
  HostContext context;
  context.setMemoryInput(file.data(), std::uint32_t(file.size()));
  context.setWants32Bit(true);
  ASSERT_EQ(codeText(plugin.loadImageData("", context.record(), nullptr)), codeText(RCOK));
  ASSERT_EQ(context.imageCount(), 1u);
  const void* record = context.image(0);
  EXPECT_EQ(i32At(record, imageRecord::bitsPerPixel), 32);
  EXPECT_EQ(i32At(record, imageRecord::width), 512);
  EXPECT_EQ(i32At(record, imageRecord::height), 768);
  EXPECT_EQ(u8At(record, imageRecord::hostFlag1), 1);
  EXPECT_EQ(u8At(record, imageRecord::hostFlag2), 0);
  EXPECT_EQ(u8At(record, imageRecord::rowsAligned), 1);
  EXPECT_EQ(u32At(record, imageRecord::hostValue1), 0u);
  EXPECT_EQ(u32At(record, imageRecord::hostValue2), 256u);
  EXPECT_EQ(u32At(record, imageRecord::hostValue3), 0u);
  // The two containers of the record must be empty yet already have their capacity of 64.
  EXPECT_EQ(u32At(record, imageRecord::recordText + genContainer::count), 0u);  // empty
  EXPECT_EQ(u32At(record, imageRecord::recordText + genContainer::capacity), 64u);
  EXPECT_EQ(u32At(record, imageRecord::recordBytes + genContainer::count), 0u);
  EXPECT_EQ(u32At(record, imageRecord::recordBytes + genContainer::capacity), 64u);
  EXPECT_EQ(u32At(record, imageRecord::recordBytes + genContainer::initialCapacity), 64u);
  EXPECT_EQ(u32At(record, imageRecord::recordBytes + genContainer::growStep), 32u);
  EXPECT_EQ(i32At(record, imageRecord::hostValue4), -1);
  EXPECT_EQ(u32At(record, imageRecord::hostValue5), 10u);
  EXPECT_EQ(doubleAt(record, imageRecord::resolutionX), 72.0);
  EXPECT_EQ(doubleAt(record, imageRecord::resolutionY), 72.0);
  // The host's list grew by its step to hold the record.
  EXPECT_EQ(u32At(context.raw(), loadContext::images + pointerList::capacity), 4u);
}

TEST_F(Decode, TheHostsMemoryInputIsLeftAsItWas) {
  const Bytes file = pictureFile(2, 3);
  // The plug-in gets a pointer straight into `file`, so a separate copy taken before the load is
  // needed to show a write into the host's memory.
  const Bytes copy = file;
  HostContext context;
  context.setMemoryInput(file.data(), std::uint32_t(file.size()));
  ASSERT_EQ(codeText(plugin.loadImageData("", context.record(), nullptr)), codeText(RCOK));
  EXPECT_TRUE(file == copy);
}

// ---- Progress and cancellation.

std::vector<std::int32_t> currents(const std::string& text) {
  // Picks out one phase by its text and keeps the order of the calls. In the sequences expected
  // below, -1 opens a phase and -2 closes it, also after a cancel.
  std::vector<std::int32_t> values;
  for (const ProgressCall& call : callbackLog().progress)
    if (call.text == text) values.push_back(call.current);
  return values;
}

TEST_F(Decode, ProgressOfABaseLoadAndItsCancels) {
  // `cancelAt` counts calls over both phases. A full loading phase makes six, 0 to 5, so 7 is the
  // second prepare call, the one reporting 1. Call 0 is the opening -1, whose answer must be
  // ignored.
  struct Case {
    const char* name;
    long cancelAt;  // index of the progress call that answers 0
    std::uint32_t result;
    std::vector<std::int32_t> loading, prepare;
    std::size_t frees;  // freeBitmap calls: 1 once a bitmap was asked for
  };
  // Reading reports in rows, 128 apart out of 512.
  const std::vector<std::int32_t> loading = {-1, 1, 129, 257, 385, -2};
  // Converting reports in pixels at the same spacing: 128 rows of 768 are 98304, so the second
  // report is 98305, and the total is 768 x 512 = 393216.
  const std::vector<std::int32_t> prepare = {-1, 1, 98305, 196609, 294913, -2};
  const Case cases[] = {
      {"no cancel", -1, RCOK, loading, prepare, 1},
      {"cancel while reading", 2, USRA, {-1, 1, 129, -2}, {}, 0},
      {"cancel while converting", 7, BADI, loading, {-1, 1, -2}, 1},
      {"a zero answer to the start report", 0, RCOK, loading, prepare, 1},
  };
  const Bytes file = pictureFile(1);
  kelp_test::TempFile onDisk(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetCallbacks();
    callbackLog().cancelAtProgressCall = c.cancelAt;
    HostContext context;
    context.setProgressUser(0x12345678);
    EXPECT_EQ(codeText(plugin.loadImageData(onDisk.path(), context.record(), nullptr)), codeText(c.result));
    EXPECT_EQ(currents("loading..."), c.loading);
    EXPECT_EQ(currents("prepare..."), c.prepare);
    for (const ProgressCall& call : callbackLog().progress) {
      EXPECT_EQ(call.total, call.text == "loading..." ? 512u : 393216u);
      EXPECT_EQ(call.userValue, 0x12345678u);
      EXPECT_EQ(call.flag, 1);
    }
    // This has to be an ASSERT, because frees[0] is read next.
    ASSERT_EQ(callbackLog().frees.size(), c.frees);
    if (c.frees == 1) {
      // After a success the pixels stay with the delivered record and freeBitmap gets null; after
      // a cancelled conversion it must get the very bitmap that the host had handed out.
      EXPECT_EQ(callbackLog().frees[0], c.result == RCOK ? nullptr : callbackLog().allocations[0].pixels);
    }
    EXPECT_EQ(context.imageCount(), c.result == RCOK ? 1u : 0u);
  }
}

// ---- Failures a host can see.

TEST_F(Decode, DamagedFilesAndARefusedBitmap) {
  // `frees` lists the exact pointers given to freeBitmap. Damaged files fail before a bitmap is
  // asked for, so theirs is empty; a refused bitmap still leads to one call, with null.
  struct Case {
    const char* name;
    Bytes file;
    bool refuseBitmap;
    std::uint32_t result;
    bool loadingEnded;  // the loading phase was started and ended
    std::vector<void*> frees;
  };
  pcdwriter::WriteOptions cut;
  // The Base data starts at 196608 and takes 768 x 512 x 3/2 = 589824 bytes, so a cut 400000 bytes
  // in leaves the start readable and makes the read fail partway, after loading has begun.
  cut.truncateAt = 196608 + 400000;
  pcdwriter::WriteOptions shortFile;
  shortFile.truncateAt = 6143;
  Bytes foreign = pictureFile(0);
  // Seven bytes replace the signature text without the terminating zero, so the byte after it
  // stays as written.
  std::memcpy(&foreign[2048], "PCD_XYZ", 7);
  const Case cases[] = {
      {"6143 bytes", pcdwriter::writePicture(pattern(0), shortFile), false, BADI, false, {}},
      {"no signature", foreign, false, BADI, false, {}},
      {"cut inside the Base data", pcdwriter::writePicture(pattern(0), cut), false, BADI, true, {}},
      {"no bitmap from the host", pictureFile(0), true, OMEM, true, {nullptr}},
  };
  for (const Case& c : cases) {
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (fromMemory ? ", memory" : ", file"));
      resetCallbacks();
      callbackLog().refuseBitmap = c.refuseBitmap;
      kelp_test::TempFile onDisk(c.file);
      HostContext context;
      if (fromMemory) context.setMemoryInput(c.file.data(), std::uint32_t(c.file.size()));
      EXPECT_EQ(codeText(plugin.loadImageData(onDisk.path(), context.record(), nullptr)), codeText(c.result));
      const std::vector<std::int32_t> loading = currents("loading...");
      EXPECT_EQ(!loading.empty() && loading.front() == -1 && loading.back() == -2, c.loadingEnded);
      // A file turned down before loading starts must cause no progress call at all, in either
      // phase.
      if (!c.loadingEnded) {
        EXPECT_TRUE(callbackLog().progress.empty());
      }
      EXPECT_EQ(callbackLog().frees, c.frees);
      EXPECT_EQ(context.imageCount(), 0u);
    }
  }
}

// ---- A third-party picture.

// The stored planes of level 1 to 3 straight from the file's bytes.
pcdwriter::YccPicture storedLevel(const Bytes& file, int level) {
  // Indexed by level. The rows come in pairs: two of luma, then one half-width row of each chroma
  // plane, 3 x width bytes in all. Level 3 thus ends at 196608 + 256 x 2304 = 786432, within the
  // 788480 bytes read below.
  static const std::uint32_t offsets[] = {10240, 8192, 47104, 196608};
  const std::uint32_t width = 96u << level, height = 64u << level;
  pcdwriter::YccPicture picture(width, height);
  std::size_t at = offsets[level];
  for (std::uint32_t k = 0; k < height / 2; ++k) {
    std::memcpy(&picture.luma[2 * k * width], &file[at], 2 * width);
    at += 2 * width;
    // The product is taken before the halving, but the width is even, so this is the start of
    // chroma row k.
    std::memcpy(&picture.chroma1[k * width / 2], &file[at], width / 2);
    at += width / 2;
    std::memcpy(&picture.chroma2[k * width / 2], &file[at], width / 2);
    at += width / 2;
  }
  return picture;
}

TEST_F(Decode, HopperSampleDecodesAtItsThreeLevels) {
  const std::string path = std::string(KELP_SAMPLES_DIR) + "/hopper.pcd";
  std::FILE* sample = std::fopen(path.c_str(), "rb");
  if (sample == nullptr)
    GTEST_SKIP() << "skipped: the third-party sample picture " << path
                 << " is not there (it is kept beside the checkout, in ../shared/samples, not in it)";
  Bytes file(788480);
  // Reading the file as one item of the full size makes fread return 1 only when all the bytes
  // were there.
  const bool whole = std::fread(file.data(), file.size(), 1, sample) == 1;
  // Closed before the assertion, since a failed ASSERT leaves the test at once and would keep the
  // file open.
  std::fclose(sample);
  ASSERT_TRUE(whole);
  struct Case {
    std::int32_t width, height;
    int level;
  };
  for (const Case& c : {Case{192, 128, 1}, Case{384, 256, 2}, Case{768, 512, 3}}) {
    SCOPED_TRACE(c.level);
    resetCallbacks();
    HostContext context;
    SizeRequestBuffer request(c.width, c.height);
    ASSERT_EQ(codeText(plugin.loadImageData(path.c_str(), context.record(), request.record())), codeText(RCOK));
    // The expected planes are copied from the file's own bytes, so this comparison does not depend
    // on the picture writer.
    EXPECT_EQ(deliveredBitmap(context, c.width, c.height, 24), expectedBitmap(storedLevel(file, c.level), 3, 0));
  }
}

}  // namespace
