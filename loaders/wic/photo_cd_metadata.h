// What the picture's header records, for programs that read metadata
// through WIC: the frame's metadata query reader answers the property names
// Windows uses for photos (System.Photo.DateTaken and the others below)
// from the reader's probe.
#pragma once

#include "loaders/reader/kelp_picture_reader.h"

#include <windows.h>
#include <wincodec.h>

#include "loaders/wic/wic_sdk.h"

namespace kelpwic {

// The names answered: "System.Photo.DateTaken" (VT_FILETIME, the scan time
// in UTC), "System.Photo.CameraModel" (VT_LPWSTR, the scanner) and
// "System.Comment" (VT_LPWSTR, the film and its medium), each only where the
// header records it.
HRESULT makeMetadataReader(const kelp_picture_probe& probe, MetadataQueryReader** reader);

}  // namespace kelpwic
