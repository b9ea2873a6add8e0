/*
 * Converts between the fuzzer's flat input and a FileImage, the options of the host's calls plus
 * the bytes of a picture file. Decoding accepts input of any length: a Reader walks it once, front
 * to back, gives zeros after the end, and records are clipped to the file size before they touch
 * the bytes. Encoding writes the same prologue and then describes the file in ascending records,
 * so decoding gives the same bytes back for a file of at most maxFileSize.
 */
#include "fuzz/targets/file_image.h"

#include <algorithm>
#include <cstring>

namespace kelp::fuzz {
namespace {

enum RecordKind : std::uint8_t { literalRecord = 0, runRecord = 1 };

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool atEnd() const { return position >= size; }
  std::size_t left() const { return size - position; }
  // Low byte first. When the input ends midway the missing high bytes count as zero: 34 12 (hex)
  // read as four bytes gives 0x1234.
  std::uint32_t little(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes && position < size; ++i) value |= static_cast<std::uint32_t>(data[position++]) << (8 * i);
    return value;
  }
  // Only the position is clamped, so the caller must limit count to left() before reading through
  // the pointer.
  const std::uint8_t* take(std::size_t count) {
    const std::uint8_t* start = data + position;
    position += std::min(count, left());
    return start;
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The part of [offset, offset + length) that lies inside a file of `fileSize` bytes.
std::size_t clippedLength(std::uint32_t offset, std::size_t length, std::size_t fileSize) {
  // Tested first because the subtraction below would wrap for an offset past the end. In a file of
  // 100 bytes, offset 90 with length 20 leaves 10.
  if (offset >= fileSize) return 0;
  return std::min(length, fileSize - offset);
}

}  // namespace

FileImage decodeFileImage(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  FileImage image;
  image.options.flags = static_cast<std::uint8_t>(in.little(1));
  image.options.cancelAtReport = static_cast<std::uint8_t>(in.little(1));
  image.options.requestWidth = static_cast<std::int16_t>(in.little(2));
  image.options.requestHeight = static_cast<std::int16_t>(in.little(2));
  image.options.failAllocation = static_cast<std::uint16_t>(in.little(2));
  std::uint32_t fileSize = std::min(in.little(4), maxFileSize);
  // Size 0 is decided first and wins over fromFile, so no input describes an existing empty file.
  image.source = fileSize == 0                      ? Source::missingFile
                 : image.options.has(fromFile) ? Source::file
                                               : Source::memory;
  image.bytes.assign(fileSize, 0);

  while (!in.atEnd()) {
    std::uint8_t kind = static_cast<std::uint8_t>(in.little(1));
    if (kind == literalRecord) {
      std::uint32_t offset = in.little(4);
      std::uint32_t length = in.little(2);
      std::size_t available = std::min<std::size_t>(length, in.left());
      const std::uint8_t* bytes = in.take(available);
      // The reader has already passed all available bytes, so clipping here does not shift where
      // the next record starts.
      std::size_t kept = clippedLength(offset, available, fileSize);
      if (kept > 0) std::memcpy(image.bytes.data() + offset, bytes, kept);
    } else if (kind == runRecord) {
      std::uint32_t offset = in.little(4);
      std::uint32_t length = in.little(4);
      std::uint8_t value = static_cast<std::uint8_t>(in.little(1));
      std::size_t kept = clippedLength(offset, length, fileSize);
      if (kept > 0) std::memset(image.bytes.data() + offset, value, kept);
    } else {
      break;
    }
  }
  return image;
}

std::vector<std::uint8_t> encodeFileImage(const CallOptions& options, const std::vector<std::uint8_t>& file,
                                          std::uint32_t shortestRun) {
  std::vector<std::uint8_t> out;
  putLittle(out, options.flags, 1);
  putLittle(out, options.cancelAtReport, 1);
  putLittle(out, static_cast<std::uint16_t>(options.requestWidth), 2);
  putLittle(out, static_cast<std::uint16_t>(options.requestHeight), 2);
  putLittle(out, options.failAllocation, 2);
  putLittle(out, static_cast<std::uint32_t>(file.size()), 4);

  // Bytes before literalStart are written or belong to a zero run left out; those from it up to i
  // are still pending.
  std::size_t literalStart = 0;
  auto flushLiteral = [&](std::size_t end) {
    while (literalStart < end) {
      // The length field has 16 bits, so 70,000 pending bytes become records of 65,535 and 4,465.
      std::size_t length = std::min<std::size_t>(end - literalStart, 0xFFFF);
      out.push_back(literalRecord);
      putLittle(out, static_cast<std::uint32_t>(literalStart), 4);
      putLittle(out, static_cast<std::uint32_t>(length), 2);
      out.insert(out.end(), file.begin() + literalStart, file.begin() + literalStart + length);
      literalStart += length;
    }
  };
  std::size_t i = 0;
  while (i < file.size()) {
    std::size_t runEnd = i + 1;
    while (runEnd < file.size() && file[runEnd] == file[i]) ++runEnd;
    // A shorter run stays pending and joins the literal around it.
    if (runEnd - i >= shortestRun) {
      flushLiteral(i);
      if (file[i] != 0) {  // the file starts zero-filled
        out.push_back(runRecord);
        putLittle(out, static_cast<std::uint32_t>(i), 4);
        putLittle(out, static_cast<std::uint32_t>(runEnd - i), 4);
        out.push_back(file[i]);
      }
      literalStart = runEnd;
    }
    i = runEnd;
  }
  flushLiteral(file.size());
  return out;
}

}  // namespace kelp::fuzz
