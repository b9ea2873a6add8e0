// BMP is a header and the rows: kelp writes it itself on every platform.
#include "host/output/byte_sink.h"

#include <cstdint>
#include <cstring>

namespace host::output {

namespace {

// 72 dots per inch, as the image record says, in pixels per metre.
constexpr std::uint32_t bmpPixelsPerMetre = 2835;

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// BITMAPFILEHEADER and BITMAPINFOHEADER for an uncompressed picture stored
// bottom-up (positive height).
void fillBmpHeader(std::uint8_t (&header)[54], const Picture& picture) {
  std::uint32_t imageSize = static_cast<std::uint32_t>(picture.stride) * static_cast<std::uint32_t>(picture.height);
  std::memset(header, 0, sizeof(header));
  header[0] = 'B';
  header[1] = 'M';
  putLittleEndian(header + 2, 54 + imageSize, 4);
  putLittleEndian(header + 10, 54, 4);
  putLittleEndian(header + 14, 40, 4);
  putLittleEndian(header + 18, static_cast<std::uint32_t>(picture.width), 4);
  putLittleEndian(header + 22, static_cast<std::uint32_t>(picture.height), 4);
  putLittleEndian(header + 26, 1, 2);
  putLittleEndian(header + 28, static_cast<std::uint32_t>(picture.bitsPerPixel), 2);
  putLittleEndian(header + 34, imageSize, 4);
  putLittleEndian(header + 38, bmpPixelsPerMetre, 4);
  putLittleEndian(header + 42, bmpPixelsPerMetre, 4);
}

}  // namespace

// The plug-in's rows already have BMP's stride (a multiple of four bytes) and
// its blue-first order, so the rows go out unchanged, last row first.
bool encodeBmp(EncodeJob& job) {
  const Picture& picture = job.picture;
  std::uint8_t header[54];
  fillBmpHeader(header, picture);
  if (!job.sink.write(header, sizeof(header))) return false;
  // The rows between two progress calls go out in one gathered write, from
  // the bitmap itself.
  BytePiece rows[rowsPerProgressStep];
  for (std::int32_t done = 0; done < picture.height; done += rowsPerProgressStep) {
    if (!job.keepGoing(done)) return false;
    const std::int32_t count = picture.height - done < rowsPerProgressStep ? picture.height - done : rowsPerProgressStep;
    for (std::int32_t i = 0; i < count; ++i) rows[i] = {picture.row(picture.height - 1 - done - i), picture.stride};
    if (!job.sink.writePieces(rows, static_cast<std::size_t>(count))) return false;
  }
  return job.keepGoing(picture.height);
}

}  // namespace host::output
