// The EXIF block of a JPEG file (its APP1 segment), written by kelp itself:
// libjpeg-turbo writes the pixels and leaves markers to its caller.
#pragma once

#include "host/output/image_output.h"

#include <cstdint>
#include <vector>

namespace host::output {

// The whole segment from its FF E1 marker: IFD0 with ImageDescription (the
// source picture), Software and DateTime, and an Exif IFD with ExifVersion,
// OffsetTime "+00:00" (DateTime is in UTC) and ColorSpace 1, sRGB.
std::vector<std::uint8_t> exifSegment(const PictureTags& tags);

// Where in `jpeg` (a whole JPEG file) a segment goes: after SOI and any JFIF
// APP0 segment; 0 when `jpeg` does not start with SOI.
std::size_t segmentPosition(const std::uint8_t* jpeg, std::size_t size);

}  // namespace host::output
