// The EXIF block of JPEG and PNG files, made with libexif: libjpeg-turbo
// writes the pixels and leaves markers to its caller, and libpng carries the
// block as its eXIf chunk.
#pragma once

#include "host/output/image_output.h"

#include <cstdint>
#include <vector>

namespace host::output {

// The TIFF structure of the tags (byte order mark first): IFD0 with
// ImageDescription (the source picture), Make and Model (the scanner),
// Software, DateTime (when last changed) and Copyright where restrictions
// apply; an Exif IFD with ExifVersion, DateTimeOriginal and CreateDate (the
// picture's date), their offsets "+00:00" (every time is UTC), UserComment
// (film, medium, photofinisher) and ColorSpace 1, sRGB. Empty when there is
// no memory for it.
std::vector<std::uint8_t> exifTiffStructure(const PictureTags& tags);

// The whole APP1 segment from its FF E1 marker around exifTiffStructure;
// empty when there is no memory for it.
std::vector<std::uint8_t> exifSegment(const PictureTags& tags);

// Where in `jpeg` (a whole JPEG file) a segment goes: after SOI and any JFIF
// APP0 segment; 0 when `jpeg` does not start with SOI.
std::size_t segmentPosition(const std::uint8_t* jpeg, std::size_t size);

}  // namespace host::output
