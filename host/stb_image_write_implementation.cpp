// The one translation unit that compiles stb_image_write; the build relaxes
// warnings for this file alone, since the library is not ours.
#define STB_IMAGE_WRITE_IMPLEMENTATION
// File names are UTF-8 in the host; on Windows stb then opens them wide.
#define STBIW_WINDOWS_UTF8
#include "stb_image_write.h"
