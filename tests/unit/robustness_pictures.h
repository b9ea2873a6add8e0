// Writer-made pictures and a one-call host for the robustness tests.
#pragma once

#include "fuzz/targets/file_image.h"
#include "fuzz/targets/host_stand_in.h"
#include "tools/pcd_writer/pcd_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace robustness {

// A 16Base picture file (levels 1 to 6) with its section positions; made once.
inline const pcdwriter::EncodedPicture& sixteenBasePicture() {
  static const pcdwriter::EncodedPicture picture =
      pcdwriter::encodePicture(pcdwriter::makePattern(pcdwriter::Pattern::edges, 3072, 2048));
  return picture;
}

inline const std::vector<std::uint8_t>& basePicture() {
  static const std::vector<std::uint8_t> file =
      pcdwriter::writePicture(pcdwriter::makePattern(pcdwriter::Pattern::patches, 768, 512));
  return file;
}

inline const std::vector<std::uint8_t>& overviewFile() {
  static const std::vector<std::uint8_t> file =
      pcdwriter::writeOverview(pcdwriter::makePattern(pcdwriter::Pattern::gradient, 96, 64));
  return file;
}

// The thumbnail size that makes LoadImageThumbnail decode `level` whatever
// the file holds: the level's own landscape size.
inline kelp::fuzz::CallOptions thumbnailOf(int level, std::uint8_t flags = 0) {
  static constexpr std::int16_t sizes[7][2] = {{96, 64},    {192, 128},   {384, 256},  {768, 512},
                                               {1536, 1024}, {3072, 2048}, {6144, 4096}};
  kelp::fuzz::CallOptions options;
  options.flags = static_cast<std::uint8_t>(flags | kelp::fuzz::withThumbSize);
  options.requestWidth = sizes[level][0];
  options.requestHeight = sizes[level][1];
  return options;
}

struct Outcome {
  std::string fault;  // empty when the host saw nothing wrong
  kelp::ResultCode result = 0;
  bool reachedBitmap = false;
  long allocations = 0;
  std::vector<std::uint8_t> pixels;  // of a successful load
};

inline std::string codeText(kelp::ResultCode code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
          static_cast<char>(code)};
}

// One export call by a checking host over `file` in memory.
inline Outcome callOnce(const std::vector<std::uint8_t>& file, const kelp::fuzz::CallOptions& options,
                        kelp::fuzz::HostStandIn::Call which, std::uint32_t failAllocation = 0,
                        bool refuseBitmap = false) {
  kelp::fuzz::FileImage image;
  image.options = options;
  image.bytes = file;
  image.source = file.empty() ? kelp::fuzz::Source::missingFile : kelp::fuzz::Source::memory;
  kelp::fuzz::HostStandIn host(image);
  host.failAllocation = failAllocation;
  host.refuseBitmap = refuseBitmap;
  host.keepPixels = true;
  Outcome outcome;
  outcome.fault = host.call(which);
  outcome.result = host.lastResult;
  outcome.reachedBitmap = host.reachedBitmap();
  outcome.allocations = host.lastAllocationCount;
  outcome.pixels = std::move(host.deliveredPixels);
  return outcome;
}

// One export call by a checking host that names a file at `scratchPath`
// holding `file`, extended with zeros (sparse) to `fileLength` bytes.
inline Outcome callOnFile(const std::vector<std::uint8_t>& file, std::uint64_t fileLength, const char* scratchPath,
                          const kelp::fuzz::CallOptions& options, kelp::fuzz::HostStandIn::Call which) {
  kelp::fuzz::FileImage image;
  image.options = options;
  image.bytes = file;
  image.source = kelp::fuzz::Source::file;
  image.fileLength = fileLength;
  kelp::fuzz::HostStandIn host(image, scratchPath);
  Outcome outcome;
  outcome.fault = host.call(which);
  outcome.result = host.lastResult;
  outcome.reachedBitmap = host.reachedBitmap();
  return outcome;
}

// Damaged variants decoded so far by this test program.
inline long& variantsTried() {
  static long count = 0;
  return count;
}

// LoadImageThumbnail aimed at 3072 x 2048 decodes 16Base whatever the file
// size says, so that a cut file still reaches its residual sections. Unless
// `fullDecode`, the host refuses the bitmap: whether a damaged file parses is
// decided by then, and the colour conversion after it cannot be disturbed by
// the file.
inline Outcome decodeSixteenBase(const std::vector<std::uint8_t>& file, bool fullDecode) {
  ++variantsTried();
  return callOnce(file, thumbnailOf(5), kelp::fuzz::HostStandIn::loadImageThumbnailCall, 0,
                  /*refuseBitmap=*/!fullDecode);
}

// RCOK or BADI for a full decode; otherwise OMEM exactly when the decode
// reached the refused bitmap, BADI when it did not.
inline ::testing::AssertionResult answeredSoundly(const Outcome& outcome, bool fullDecode) {
  if (!outcome.fault.empty()) return ::testing::AssertionFailure() << outcome.fault;
  const std::string code = codeText(outcome.result);
  const bool sound = fullDecode ? (code == "RCOK" || code == "BADI")
                                : (code == "OMEM" && outcome.reachedBitmap) ||
                                      (code == "BADI" && !outcome.reachedBitmap);
  if (!sound) return ::testing::AssertionFailure() << "answered " << code;
  return ::testing::AssertionSuccess();
}

// Length of a table block of `tables` tables starting at `offset`.
inline std::uint32_t tableBlockLength(const std::vector<std::uint8_t>& file, std::uint32_t offset,
                                      std::uint32_t tables) {
  std::uint32_t position = offset;
  for (std::uint32_t t = 0; t < tables; ++t) position += 1 + 4 * (file[position] + 1u);
  return position - offset;
}

}  // namespace robustness
