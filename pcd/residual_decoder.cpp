#include "pcd/residual_decoder.h"

namespace pcd {

// Placeholder until the residual decoder lands: no residual section can be read.
kelp::ResultCode decodeResiduals(VStream&, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                 const kelp::ProgressReporter&) {
  return kelp::BADI;
}

}  // namespace pcd
