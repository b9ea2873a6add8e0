// The tags every output made from one picture carries: its date, scanner,
// film and photofinisher, its source and, where restrictions apply, its
// copyright notice.
#pragma once

#include "host/output/image_output.h"
#include "host/inputs/picture_facts.h"
#include "host/inputs/picture_source.h"

namespace host {

PictureTags tagsForPicture(const PictureSource& source, const PictureFacts& facts);

// ImageDescription's text: the file's name, or for a picture on a disc
// image the image, the disc's volume label and the picture's path on it.
std::string sourceDescription(const PictureSource& source);

}  // namespace host
