// The one translation unit that compiles stb_image_write; the build relaxes
// warnings for this file alone, since the library is not ours.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"
