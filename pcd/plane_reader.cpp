#include "pcd/plane_reader.h"

#include "pcd/layout.h"

namespace pcd {

kelp::ResultCode readPlanes(VStream& stream, std::uint32_t level, std::uint8_t* luma, std::uint8_t* chroma1,
                            std::uint8_t* chroma2, std::uint32_t width, std::uint32_t height,
                            const kelp::ProgressReporter& progress) {
  const bool fromBase = level >= fourBaseLevel;
  const std::uint32_t rows = fromBase ? static_cast<std::uint32_t>(levelTable[baseLevel].height) : height;
  const std::uint32_t rowWidth = fromBase ? static_cast<std::uint32_t>(levelTable[baseLevel].width) : width;

  kelp::ResultCode status = kelp::RCOK;
  // One row group: two luminance rows, then one row of each chrominance.
  for (std::uint32_t r = 0; r < rows; r += 2) {
    if (progress.enabled() && r % progress.interval == 0 && !progress.report(static_cast<std::int32_t>(r + 1))) {
      status = kelp::USRA;
      break;
    }
    // Short reads are not checked row by row: the end-of-data indicator
    // decides after the loop.
    stream.read(luma + r * width, rowWidth, 1);
    stream.read(luma + (r + 1) * width, rowWidth, 1);
    stream.read(chroma1 + (r / 2) * width, rowWidth / 2, 1);
    stream.read(chroma2 + (r / 2) * width, rowWidth / 2, 1);
  }
  return stream.eof() ? kelp::BADI : status;
}

}  // namespace pcd
