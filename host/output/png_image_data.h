// The image data of a PNG file (what its IDAT chunks hold): the rows, each
// with its filter, as one zlib stream. The picture is cut into strips of
// about 256 KiB, each filtered and deflated on its own, on as many idle cores
// as there are (host/output/parallel_strips.h), and the strips are joined as
// pigz joins them: every strip but the last ends on a byte boundary with a
// sync flush, a strip's deflate is primed with the 32 KiB of filtered rows
// before it, so its matches may reach back into the strip before, and the
// checksum is the strips' Adler-32 values combined.
#pragma once

#include "host/output/byte_sink.h"

#include <cstdint>
#include <functional>

namespace host::output {

// The filtered rows of a picture at one compression: Fast filters every row
// with Paeth (whose residuals on a photograph are mostly runs and small
// values) and deflates them with zlib's run-length strategy, which writes a
// file within a few percent of level 6 at a small part of its time; Default
// and Best pick each row's filter by libpng's heuristic (the least sum of the
// residuals taken as signed bytes) and deflate at zlib's level 6 or 9.
// The stream goes to `writePiece` in pieces, in order, on the calling thread,
// each with the CRC-32 of an IDAT chunk holding it; false (with job.fail or
// job.cancelled) when it could not be made, or writePiece answered false.
using ImageDataWriter = std::function<bool(const std::uint8_t* data, std::size_t size, std::uint32_t chunkCrc)>;
bool compressPngImageData(EncodeJob& job, const ImageDataWriter& writePiece);

// PNG's five filters on one row of `length` bytes red first, `prior` the row
// above it (null for the first row), `pixelBytes` apart; `to` receives the
// filter's type byte and the residuals (length + 1 bytes).
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };
void filterPngRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                  std::size_t pixelBytes, std::uint8_t* to);

}  // namespace host::output
