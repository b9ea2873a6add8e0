/*
 * Decodes the input into an image declared before the host that refers to it, then returns
 * callAll's first fault.
 */
#include "fuzz/targets/plugin_exports_target.h"

#include "fuzz/targets/file_image.h"
#include "fuzz/targets/host_stand_in.h"

namespace kelp::fuzz {

std::string runPluginExports(const std::uint8_t* data, std::size_t size, const char* scratchPath) {
  const FileImage image = decodeFileImage(data, size);
  HostStandIn host(image, scratchPath);
  return host.callAll();
}

}  // namespace kelp::fuzz
