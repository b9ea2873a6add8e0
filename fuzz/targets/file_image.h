// The input format of the plug-in fuzz target: the options of the host's calls
// and a Photo CD file described by runs of bytes, so that a 16Base file of
// 1.6 MB, most of which is repetition, fits a seed of a few kilobytes and
// the fuzzer still mutates the bytes that matter (header, table blocks, rows).
//
//   byte 0      flags (below)
//   byte 1      the progress report, counted from 1, that the host cancels (0: none)
//   bytes 2-5   SizeRequest width and height, signed 16-bit, little-endian; also the
//               thumbnail size (with the flag wideSizes each 16 bits stand twice in 32)
//   bytes 6-7   allocation to fail, little-endian: bits 0-11 its number counted
//               from 1 within the call (0: none), bits 12-13 the call (0 GetFileInfo,
//               1 LoadImageData, 2 LoadImageThumbnail)
//   bytes 8-11  file size, little-endian, at most maxFileSize; 0 means the host
//               names a file that does not exist instead of giving memory, and
//               with the flag fromFile the host names a file of these bytes
//   then records until the input ends, each starting with a kind byte:
//     0: literal  offset (4 bytes) length (2 bytes) then that many bytes
//     1: run      offset (4 bytes) length (4 bytes) value (1 byte)
//   Records are clipped to the file; a record cut short by the end of the input
//   keeps what it has; an unknown kind ends the list. The file starts zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelp::fuzz {

enum CallFlag : std::uint8_t {
  wants32Bit = 1 << 0,
  withProgress = 1 << 1,
  withThumbSize = 1 << 2,
  nullRequest = 1 << 3,
  fullImageList = 1 << 4,     // the list has no free slot, so append must grow it
  listCannotGrow = 1 << 5,    // ...by a step that no heap can satisfy
  wideSizes = 1 << 6,         // sizes near the ends of the 32-bit range
  fromFile = 1 << 7,          // the bytes as a file on disk, named by its path, instead of memory
};

struct CallOptions {
  std::uint8_t flags = withProgress;
  std::uint8_t cancelAtReport = 0;
  std::int16_t requestWidth = 0;
  std::int16_t requestHeight = 0;
  std::uint16_t failAllocation = 0;

  bool has(CallFlag flag) const { return (flags & flag) != 0; }
  std::int32_t width() const { return sized(requestWidth); }
  std::int32_t height() const { return sized(requestHeight); }
  std::uint32_t failingAllocation() const { return failAllocation & 0x0FFFu; }
  std::uint32_t failingCall() const { return (failAllocation >> 12) & 3u; }

 private:
  std::int32_t sized(std::int16_t value) const {
    if (!has(wideSizes)) return value;
    const auto half = static_cast<std::uint16_t>(value);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(half) << 16) | half);
  }
};

// How the host hands over the bytes: as its memory block, as a file it names
// by path (through the plug-in's file stream, to the end of the file and
// past it), or not at all (a path that names no file).
enum class Source { memory, file, missingFile };

struct FileImage {
  CallOptions options;
  Source source = Source::memory;
  std::vector<std::uint8_t> bytes;
  // For a file: its length on disk when larger than the bytes, the rest zeros
  // (a sparse file). Tests only; the fuzz input format cannot set it.
  std::uint64_t fileLength = 0;

  bool fromMemory() const { return source == Source::memory; }
  bool exists() const { return source != Source::missingFile; }
};

constexpr std::uint32_t prologueSize = 12;
constexpr std::uint32_t maxFileSize = 4u << 20;

FileImage decodeFileImage(const std::uint8_t* data, std::size_t size);
// Literal records, with runs of at least `shortestRun` equal bytes as run records.
std::vector<std::uint8_t> encodeFileImage(const CallOptions& options, const std::vector<std::uint8_t>& file,
                                          std::uint32_t shortestRun = 32);

}  // namespace kelp::fuzz
