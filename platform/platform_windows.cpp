/*
 * Asks the C runtime for an open file's modification time, narrowed to 32 bits.
 */
#ifdef _WIN32

#include "platform/platform.h"

namespace platform {

std::uint32_t fileModificationTime(std::FILE* file) {
  struct _stat status;
  if (_fstat(_fileno(file), &status) != 0) return 0;
  return static_cast<std::uint32_t>(status.st_mtime);
}

}  // namespace platform

#endif
