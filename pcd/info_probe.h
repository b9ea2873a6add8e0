// The cheap image-information probe behind GetFileInfo and LoadImageData's
// level choice: one byte of the file and its size, no picture data.
#pragma once

#include "plugin/pcd_info.h"
#include "plugin/result_codes.h"
#include "stream/vstream.h"

namespace pcd {

// Fills `width`, `height`, the `available` flags of levels 4 to 6 and the
// sizes of the resolutions of a freshly constructed record. The levels on
// offer follow from the stream's size alone; a picture lying on its side
// (orientation 1 or 3) has every size reported turned. The stream is left
// where it was. BADI, with the record untouched, when the stream refuses the
// seek to the orientation byte; RCOK otherwise. The signatures are not tested.
kelp::ResultCode probeInfo(VStream& stream, glib::PCDInfo& info);

}  // namespace pcd
