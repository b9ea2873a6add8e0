// The plug-in as a host sees it: kelp.so / kelp.dll loaded by name, the four
// exports called with records built as raw bytes at their published offsets.
#include "tests/support/host_harness.h"
#include "tests/support/temp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace harness;

constexpr std::size_t orientationOffset = 3586;
constexpr std::uint32_t someModificationTime = 1000000000;  // 2001-09-09

// The picture sizes of the seven levels, landscape, as the host knows them.
constexpr std::array<std::array<std::int32_t, 2>, 7> levelSizes = {
    {{96, 64}, {192, 128}, {384, 256}, {768, 512}, {1536, 1024}, {3072, 2048}, {6144, 4096}}};

using PluginInterface = PluginTest;

// A zero-filled file of `size` bytes with its orientation byte set.
std::vector<std::uint8_t> fileWithOrientation(std::size_t size, std::uint8_t orientation) {
  return bytesOfSize(size, {{orientationOffset, orientation}});
}

// A Photo CD picture file with every sample 0: the signature at 2048 and the
// image data of levels 1 to 3, but no residual sections.
std::vector<std::uint8_t> basePictureFile(std::uint8_t orientation = 0) {
  std::vector<std::uint8_t> bytes = fileWithOrientation(786432, orientation);
  std::memcpy(bytes.data() + 2048, "PCD_IPI", 7);
  return bytes;
}

// ---------------------------------------------------------------- exports

TEST_F(PluginInterface, ExportsExactlyTheFourPlainNames) {
  std::vector<std::string> names = plugin.exportedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"GetFileInfo", "GetFilterInfo", "LoadImageData", "LoadImageThumbnail"}));
}

// ---------------------------------------------------------------- GetFilterInfo

TEST_F(PluginInterface, GetFilterInfoRegistersTheSevenValues) {
  PointerListBuffer list(0, 0, 4);
  ASSERT_EQ(plugin.getFilterInfo(reinterpret_cast<void*>(&recordingRegisterFilter), list.record()), 1u);

  ASSERT_EQ(callbackLog().registrations.size(), 1u);
  const RegisterFilterCall& call = callbackLog().registrations[0];
  EXPECT_EQ(call.formatId, 0x504344u);
  EXPECT_EQ(call.filterFlags, 0x807u);
  EXPECT_EQ(call.third, -1);
  const std::string pattern = std::string("*32") + '\xFF' + "*2016?PCD_IPI";
  EXPECT_EQ(pattern.size(), 17u);
  EXPECT_EQ(call.signaturePattern, pattern);
  EXPECT_EQ(call.extension, "pcd");
  EXPECT_EQ(call.filterText, "|PCD - Kodak Photo CD|*.pcd");
  EXPECT_EQ(call.moduleName, "kelp");
  EXPECT_EQ(list.items()[0], call.entry);
}

TEST_F(PluginInterface, GetFilterInfoGrowsAFullListByItsStep) {
  struct Case {
    std::uint32_t count, capacity, growStep;
    std::uint32_t expectedCapacity;
  };
  const Case cases[] = {
      {4, 4, 4, 8},  // full: realloc to capacity + growStep
      {0, 0, 4, 4},  // no block yet: the first block holds growStep pointers
      {2, 4, 4, 4},  // room left: stored without growing
      {3, 3, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " capacity " << c.capacity << " step " << c.growStep);
    PointerListBuffer list(c.count, c.capacity, c.growStep);
    std::vector<void*> before(list.items(), list.items() + c.count);
    void* blockBefore = list.items();

    EXPECT_EQ(plugin.getFilterInfo(reinterpret_cast<void*>(&recordingRegisterFilter), list.record()), c.count + 1);

    EXPECT_EQ(list.count(), c.count + 1);
    EXPECT_EQ(list.capacity(), c.expectedCapacity);
    if (c.expectedCapacity == c.capacity) {
      EXPECT_EQ(list.items(), blockBefore);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), list.items()));
    EXPECT_EQ(list.items()[c.count], callbackLog().registrations.back().entry);
    EXPECT_TRUE(list.hostBytesUntouched());
  }
}

void* HOST_CDECL nullRegisterFilter(std::uint32_t, std::uint32_t, std::int32_t, const char*, const char*, const char*,
                                    const char*) {
  return nullptr;
}

TEST_F(PluginInterface, GetFilterInfoAppendsANullEntryLikeAnyOther) {
  PointerListBuffer list(1, 2, 4);
  ASSERT_NE(list.items()[1], nullptr);
  EXPECT_EQ(plugin.getFilterInfo(reinterpret_cast<void*>(&nullRegisterFilter), list.record()), 2u);
  EXPECT_EQ(list.count(), 2u);
  EXPECT_EQ(list.items()[1], nullptr);
}

TEST_F(PluginInterface, GetFilterInfoLeavesAListThatCannotGrowAsItWas) {
  // A growStep that takes the capacity to 2^32, past its 32-bit field. In a
  // 32-bit process also one whose block would not fit the address space and
  // (outside AddressSanitizer, which aborts on such requests) one that realloc
  // refuses; in a 64-bit one such a block fits and may well be had.
  std::vector<std::uint32_t> steps = {0xFFFFFFFCu};
  if (pointerSize == 4) {
    steps.push_back(0xFFFFFFF0u);
#if !defined(__SANITIZE_ADDRESS__)
    steps.push_back(0x3FFFFFF0u);
#endif
  }
  for (std::uint32_t step : steps) {
    SCOPED_TRACE(step);
    PointerListBuffer list(4, 4, step);
    void* blockBefore = list.items();
    EXPECT_EQ(plugin.getFilterInfo(reinterpret_cast<void*>(&recordingRegisterFilter), list.record()), 4u);
    EXPECT_EQ(list.count(), 4u);
    EXPECT_EQ(list.capacity(), 4u);
    EXPECT_EQ(list.items(), blockBefore);
    EXPECT_EQ(callbackLog().registrations.size(), 1u);
    resetCallbacks();
  }
}

// ---------------------------------------------------------------- GetFileInfo

struct ExpectedInfo {
  std::int32_t width, height;
  bool available[7];
};

// Reads a record from GetFileInfo against the values a host relies on.
void expectFileInfo(const void* info, std::uint32_t fileSize, std::uint32_t fileTime, const ExpectedInfo& expected) {
  EXPECT_EQ(u32At(info, pcdInfo::formatId), 0x504344u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined12), 0u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined16), 0u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined20), 0u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined24), 1u);
  EXPECT_EQ(u32At(info, pcdInfo::fileSize), fileSize);
  for (std::size_t word = 0; word < 5; ++word)
    EXPECT_EQ(u32At(info, pcdInfo::hostDefined32 + 4 * word), 0u) << "hostDefined32 word " << word;
  EXPECT_EQ(i32At(info, pcdInfo::hostDefined52), -1);
  EXPECT_EQ(u8At(info, pcdInfo::hostDefined56), 1);
  EXPECT_EQ(u8At(info, pcdInfo::hostDefined57), 0);
  EXPECT_EQ(u8At(info, pcdInfo::hostDefined58), 0);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined60), 8u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined64), 8u);
  EXPECT_EQ(u32At(info, pcdInfo::fileTime), fileTime);
  const char* description = static_cast<const char*>(pointerAt(info, pcdInfo::description));
  ASSERT_NE(description, nullptr);
  EXPECT_STREQ(description, "Kodak Photo CD");
  EXPECT_EQ(pointerAt(info, pcdInfo::extraText), nullptr);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined80), 0u);
  EXPECT_EQ(i32At(info, pcdInfo::width), expected.width);
  EXPECT_EQ(i32At(info, pcdInfo::height), expected.height);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined96), 2u);
  bool turned = expected.width < expected.height;
  for (int level = 0; level < 7; ++level) {
    SCOPED_TRACE(::testing::Message() << "level " << level);
    std::size_t entry = pcdInfo::resolutions + pcdInfo::resolutionSize * static_cast<std::size_t>(level);
    EXPECT_EQ(i32At(info, entry), level);
    EXPECT_EQ(u8At(info, entry + 4) != 0, expected.available[level]);
    EXPECT_EQ(i32At(info, entry + 8), levelSizes[level][turned ? 1 : 0]);
    EXPECT_EQ(i32At(info, entry + 12), levelSizes[level][turned ? 0 : 1]);
  }
}

// A record that only the constructor has written.
void expectDefaultInfo(const void* info) {
  EXPECT_EQ(u32At(info, pcdInfo::formatId), 0x504344u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined24), 1u);
  EXPECT_EQ(i32At(info, pcdInfo::hostDefined52), -1);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined60), 8u);
  EXPECT_EQ(u32At(info, pcdInfo::hostDefined64), 0u);
  EXPECT_EQ(pointerAt(info, pcdInfo::description), nullptr);
  EXPECT_EQ(pointerAt(info, pcdInfo::extraText), nullptr);
  EXPECT_EQ(i32At(info, pcdInfo::width), 0);
  EXPECT_EQ(i32At(info, pcdInfo::height), 0);
  for (int level = 0; level < 7; ++level) {
    std::size_t entry = pcdInfo::resolutions + pcdInfo::resolutionSize * static_cast<std::size_t>(level);
    EXPECT_EQ(i32At(info, entry), level);
    EXPECT_EQ(u8At(info, entry + 4) != 0, level != 0);
    EXPECT_EQ(i32At(info, entry + 8), levelSizes[level][0]);
    EXPECT_EQ(i32At(info, entry + 12), levelSizes[level][1]);
  }
}

// The host's virtual delete; the callee must have removed its argument.
void hostDelete(void* info) {
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(destroyThroughSlotZero(info, 1), 0u) << "slot 0 did not remove its flags argument";
}

constexpr bool upToBase[7] = {false, true, true, true, false, false, false};
constexpr bool upTo4Base[7] = {false, true, true, true, true, false, false};
constexpr bool upTo64Base[7] = {false, true, true, true, true, true, true};

TEST_F(PluginInterface, GetFileInfoReportsLevelsFromTheSizeAndTurnsForOrientation) {
  struct SizeCase {
    std::uint32_t size;
    std::int32_t width, height;
    const bool* available;
  };
  const SizeCase sizes[] = {
      {794623, 768, 512, upToBase},
      {794624, 1536, 1024, upTo4Base},
      {1611775, 1536, 1024, upTo4Base},
      {1611776, 6144, 4096, upTo64Base},
  };
  struct OrientationCase {
    std::uint8_t byte;
    bool turned;
  };
  const OrientationCase orientations[] = {{0, false}, {1, true}, {2, false}, {3, true}, {0x05, true}, {0xFE, false}};

  for (const SizeCase& size : sizes) {
    for (const OrientationCase& orientation : orientations) {
      SCOPED_TRACE(::testing::Message() << size.size << " bytes, orientation byte " << int(orientation.byte));
      kelp_test::TempFile file(fileWithOrientation(size.size, orientation.byte));
      ASSERT_TRUE(file.setModificationTime(someModificationTime));
      LoadContextBuffer context;
      void* info = nullptr;

      EXPECT_EQ(codeText(plugin.getFileInfo(file.path(), context.record(), &info)), codeText(RCOK));

      ASSERT_NE(info, nullptr);
      ExpectedInfo expected{orientation.turned ? size.height : size.width,
                            orientation.turned ? size.width : size.height, {}};
      std::copy(size.available, size.available + 7, expected.available);
      expectFileInfo(info, size.size, someModificationTime, expected);
      EXPECT_TRUE(context.hostBytesUntouched());
      hostDelete(info);
    }
  }
}

TEST_F(PluginInterface, MissingFileGivesMissAndStillHandsOverTheDefaultRecord) {
  LoadContextBuffer context;
  const char* missing = "no_such_folder/no_such_picture.pcd";
  void* info = nullptr;
  EXPECT_EQ(codeText(plugin.getFileInfo(missing, context.record(), &info)), codeText(MISS));
  ASSERT_NE(info, nullptr);
  expectDefaultInfo(info);
  hostDelete(info);

  SizeRequestBuffer request(100, 100);
  EXPECT_EQ(codeText(plugin.loadImageData(missing, context.record(), request.record())), codeText(MISS));
  EXPECT_EQ(request.width(), 100);
  EXPECT_EQ(request.height(), 100);
  EXPECT_EQ(codeText(plugin.loadImageThumbnail(missing, context.record())), codeText(MISS));
  EXPECT_TRUE(callbackLog().allocations.empty());
  EXPECT_TRUE(context.hostBytesUntouched());
}

TEST_F(PluginInterface, MemoryInputIgnoresThePath) {
  const std::vector<std::uint8_t> memory = fileWithOrientation(794624, 1);
  const std::vector<std::uint8_t> untouched = memory;
  kelp_test::TempFile otherFile(fileWithOrientation(4000, 0));
  ASSERT_TRUE(otherFile.setModificationTime(someModificationTime));

  for (const char* path : {otherFile.path(), "no_such_folder/no_such_picture.pcd"}) {
    SCOPED_TRACE(path);
    LoadContextBuffer context;
    context.setMemoryInput(memory.data(), static_cast<std::uint32_t>(memory.size()));
    void* info = nullptr;
    EXPECT_EQ(codeText(plugin.getFileInfo(path, context.record(), &info)), codeText(RCOK));
    ExpectedInfo expected{1024, 1536, {}};
    std::copy(upTo4Base, upTo4Base + 7, expected.available);
    // A memory input has no modification time.
    expectFileInfo(info, 794624, 0, expected);
    hostDelete(info);

    SizeRequestBuffer request(1000, 1000);
    EXPECT_EQ(codeText(plugin.loadImageData(path, context.record(), request.record())), codeText(BADI));
    EXPECT_EQ(request.width(), 1024);
    EXPECT_EQ(request.height(), 1536);
    EXPECT_TRUE(context.hostBytesUntouched());
  }
  EXPECT_EQ(memory, untouched);
}

TEST_F(PluginInterface, MemoryDataIsIgnoredForFileInput) {
  const std::vector<std::uint8_t> memory = fileWithOrientation(1611776, 0);
  kelp_test::TempFile file(fileWithOrientation(4000, 0));
  LoadContextBuffer context;
  context.setMemoryInput(memory.data(), 0);
  void* info = nullptr;
  EXPECT_EQ(codeText(plugin.getFileInfo(file.path(), context.record(), &info)), codeText(RCOK));
  EXPECT_EQ(u32At(info, pcdInfo::fileSize), 4000u);
  EXPECT_EQ(i32At(info, pcdInfo::width), 768);
  hostDelete(info);
}

// Reading the orientation byte at or past the end of the data: a file gives
// the stdio end-of-file value (both low bits set, so the picture reads as
// turned); a memory block refuses the seek beyond its end and gives 0 for a
// read at its end.
TEST_F(PluginInterface, ShortInputsReadTheOrientationAsTheirStreamDoes) {
  struct Case {
    bool fromMemory;
    std::size_t size;
    std::uint32_t expectedCode;
    std::int32_t width, height;  // 0 x 0: the probe wrote nothing
  };
  const Case cases[] = {
      {false, 100, RCOK, 512, 768},   {false, 3586, RCOK, 512, 768}, {false, 3587, RCOK, 768, 512},
      {true, 3585, BADI, 0, 0},       {true, 3586, RCOK, 768, 512},  {true, 100, BADI, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.fromMemory ? "memory" : "file") << " of " << c.size << " bytes");
    std::vector<std::uint8_t> bytes = bytesOfSize(c.size);
    kelp_test::TempFile file(bytes);
    LoadContextBuffer context;
    if (c.fromMemory) context.setMemoryInput(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    void* info = nullptr;

    EXPECT_EQ(codeText(plugin.getFileInfo(file.path(), context.record(), &info)), codeText(c.expectedCode));

    ASSERT_NE(info, nullptr);
    // What GetFileInfo fills before the probe stays filled when the probe fails.
    EXPECT_EQ(u32At(info, pcdInfo::fileSize), c.size);
    EXPECT_STREQ(static_cast<const char*>(pointerAt(info, pcdInfo::description)), "Kodak Photo CD");
    EXPECT_EQ(i32At(info, pcdInfo::width), c.width);
    EXPECT_EQ(i32At(info, pcdInfo::height), c.height);
    hostDelete(info);
  }
}

// ---------------------------------------------------------------- loaders

TEST_F(PluginInterface, LoadImageDataChoosesTheFirstEntryThatCoversTheRequest) {
  struct Case {
    std::uint32_t fileSize;
    std::uint8_t orientation;
    std::int32_t width, height;                  // the request
    std::int32_t expectedWidth, expectedHeight;  // written back
  };
  const Case cases[] = {
      {794623, 0, 0, 0, 768, 512},        // nothing asked: Base
      {794623, 1, 0, 0, 512, 768},        //   in the size the host receives
      {794623, 0, -5, 0, 768, 512},       //   both at most 0
      {794623, 0, 100, 100, 192, 128},    // Base/16 is enough
      {794623, 0, 0, 200, 384, 256},      // Base/4 is the first 200 high
      {794623, 1, 150, 150, 256, 384},    // portrait: Base/16 is 128 x 192
      {794623, 0, 768, 512, 768, 512},    // exactly Base
      {794623, 0, 1000, 700, 1000, 700},  // beyond what the file holds: unchanged
      {794624, 0, 1000, 700, 1536, 1024},
      {1611775, 0, 1537, 1, 1537, 1},
      {1611776, 0, 1537, 1, 3072, 2048},
      {1611776, 0, 2000, 2000, 3072, 2048},
      {1611776, 0, 5000, 100, 6144, 4096},
      {1611776, 3, 100, 5000, 4096, 6144},
      {1611776, 0, 7000, 1, 7000, 1},
      {1611776, 0, 96, 64, 192, 128},  // level 0 is never offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fileSize << " bytes, orientation " << int(c.orientation) << ", request "
                                      << c.width << " x " << c.height);
    kelp_test::TempFile file(fileWithOrientation(c.fileSize, c.orientation));
    LoadContextBuffer context;
    SizeRequestBuffer request(c.width, c.height);

    // The files carry no signature: the decoder refuses them before asking
    // for a bitmap, after the level has been chosen.
    EXPECT_EQ(codeText(plugin.loadImageData(file.path(), context.record(), request.record())), codeText(BADI));

    EXPECT_EQ(request.width(), c.expectedWidth);
    EXPECT_EQ(request.height(), c.expectedHeight);
    EXPECT_TRUE(request.hostBytesUntouched());
    EXPECT_TRUE(context.hostBytesUntouched());
    EXPECT_TRUE(callbackLog().allocations.empty());
    EXPECT_EQ(context.imageCount(), 0u);
  }
}

TEST_F(PluginInterface, LoadImageDataDecodesTheChosenLevel) {
  // The host refuses the bitmap, so the load stops at allocBitmap, whose
  // arguments show the level that is being decoded.
  kelp_test::TempFile file(basePictureFile());
  struct Case {
    bool hasRequest;
    std::int32_t width, height;
    std::int32_t bitmapWidth, bitmapHeight;
  };
  const Case cases[] = {
      {false, 0, 0, 768, 512}, {true, 0, 0, 768, 512}, {true, 100, 100, 192, 128}, {true, 0, 200, 384, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "request " << c.width << " x " << c.height);
    resetCallbacks();
    callbackLog().refuseBitmap = true;
    LoadContextBuffer context;
    SizeRequestBuffer request(c.width, c.height);
    EXPECT_EQ(codeText(plugin.loadImageData(file.path(), context.record(), c.hasRequest ? request.record() : nullptr)),
              codeText(OMEM));
    ASSERT_EQ(callbackLog().allocations.size(), 1u);
    EXPECT_EQ(callbackLog().allocations[0].width, c.bitmapWidth);
    EXPECT_EQ(callbackLog().allocations[0].height, c.bitmapHeight);
    EXPECT_EQ(callbackLog().allocations[0].bitsPerPixel, 24);
    EXPECT_EQ(context.imageCount(), 0u);
  }
}

TEST_F(PluginInterface, LoadImageThumbnailChoosesTheNearestLevel) {
  kelp_test::TempFile file(basePictureFile());
  struct Case {
    bool hasThumbSize;
    std::int32_t width, height;
    std::int32_t bitmapWidth, bitmapHeight;  // 0 x 0: no bitmap asked for
    std::uint32_t expectedCode;
  };
  const Case cases[] = {
      {false, 3000, 2000, 192, 128, OMEM},  // no thumbnail size: Base/16
      {true, 160, 120, 192, 128, OMEM},
      {true, 300, 200, 384, 256, OMEM},
      {true, 288, 192, 384, 256, OMEM},   // a tie between 1 and 2: the larger wins
      {true, 600, 200, 384, 256, OMEM},   // Base nearer in width, farther in height
      {true, 1000, 1000, 768, 512, OMEM},  // 4Base nearer in height, farther in width
      {true, 2000, 1400, 0, 0, BADI},      // 4Base, which this file does not hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "thumbnail " << c.width << " x " << c.height);
    resetCallbacks();
    callbackLog().refuseBitmap = true;
    LoadContextBuffer context;
    // Without hasThumbSize the size fields are there but must not count.
    context.setThumbSize(c.width, c.height);
    if (!c.hasThumbSize) context.clearThumbSize();
    EXPECT_EQ(codeText(plugin.loadImageThumbnail(file.path(), context.record())), codeText(c.expectedCode));
    if (c.bitmapWidth == 0) {
      EXPECT_TRUE(callbackLog().allocations.empty());
    } else {
      ASSERT_EQ(callbackLog().allocations.size(), 1u);
      EXPECT_EQ(callbackLog().allocations[0].width, c.bitmapWidth);
      EXPECT_EQ(callbackLog().allocations[0].height, c.bitmapHeight);
    }
    EXPECT_TRUE(context.hostBytesUntouched());
  }
}

}  // namespace
