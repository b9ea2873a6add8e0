/*
 * Describes a picture on disk and prepares a source for the plug-in, either by path or as bytes
 * held in memory. An empty path selects memory, and open must succeed before fillContext.
 */
#include "host/picture_source.h"

#include "host/input_files.h"
#include "host/result_messages.h"

#include <limits>

namespace host {

PictureSource PictureSource::file(const std::string& path) {
  PictureSource source;
  source.name = path;
  source.path = path;
  source.stem = fileStem(path);
  return source;
}

bool PluginInput::open(const PictureSource& source, std::string& error) {
  path_ = source.path;
  bytes_.clear();
  inMemory_ = source.path.empty();
  if (!inMemory_) return true;
  if (!source.readBytes) {
    error = "cannot be opened";
    return false;
  }
  if (!source.readBytes(bytes_, error)) return false;
  // memSize 0 would select the path; an empty or oversized picture is no
  // picture at all.
  if (bytes_.empty() || bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
    error = resultMessage(KELP_BADI);
    return false;
  }
  return true;
}

// The context borrows the bytes_ buffer, so this object must outlive its use and not be reopened
// meanwhile.
void PluginInput::fillContext(KelpLoadContext& context) const {
  if (!inMemory_) return;
  context.memData = bytes_.data();
  // The cast loses nothing, since open refused larger sizes.
  context.memSize = static_cast<std::uint32_t>(bytes_.size());
}

}  // namespace host
