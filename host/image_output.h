// Writing a decoded picture as PNG or JPEG (through stb_image_write) or BMP.
#pragma once

#include "host/picture.h"

#include <optional>
#include <string>

namespace host {

enum class ImageFormat { Png, Jpeg, Bmp };

// "png", "jpg" / "jpeg" or "bmp", in any letter case.
std::optional<ImageFormat> imageFormatNamed(const std::string& name);
// The file extension that the format is written with, without the dot.
const char* imageFormatExtension(ImageFormat format);

// Writes `picture` to `path`. PNG and JPEG take their pixels red first, so for
// them the picture's channels are exchanged in place: it is used up. BMP keeps
// the plug-in's blue-first order and its rows are written bottom-up, as BMP
// stores them. A file that could not be written whole is removed.
bool writeImage(const std::string& path, ImageFormat format, Picture& picture, std::string& error);

// Exchanges blue and red of every pixel: the plug-in delivers blue first.
void swapRedAndBlue(Picture& picture);

}  // namespace host
