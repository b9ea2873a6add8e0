#include "plugin/decode_picture.h"

namespace kelp {

// Placeholder until the decode pipeline lands.
ResultCode decodePicture(VStream&, LoadContext&, std::uint32_t) { return BADI; }

}  // namespace kelp
