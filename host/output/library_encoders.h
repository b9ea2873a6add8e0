// The back end's encoders: the image field's own libraries.
#pragma once

#include "host/output/byte_sink.h"

namespace host::output {

bool encodePng(EncodeJob& job);   // libpng and zlib
bool encodeJpeg(EncodeJob& job);  // libjpeg-turbo's TurboJPEG API
bool encodeTiff(EncodeJob& job);  // libtiff

}  // namespace host::output
