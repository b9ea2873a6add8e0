/*
 * Turns a picture's source into what an export call needs: either a path, or a pointer and size in
 * memory. open() makes that choice and must succeed before fillContext() or readStart() is used.
 * Both branch on the same inMemory_ flag, so the plug-in and the host's own reads see the same
 * picture.
 */
#include "host/plugin/plugin_input.h"

#include "host/core/file_system.h"
#include "host/plugin/result_messages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

namespace host {

bool PluginInput::open(const PictureBytes& source, std::string& error) {
  bytes_.clear();
  notice_.clear();
  // A file name that pluginPathFor() gives no path for is not an error: the file is then read into
  // memory below and passed as bytes.
  std::optional<std::string> pluginPath =
      source.path.empty() ? std::nullopt : pluginPathFor(source.path);
  inMemory_ = !pluginPath;
  path_ = pluginPath.value_or(std::string());
  filePath_ = source.path;
  data_ = nullptr;
  size_ = 0;
  if (!inMemory_) return true;
  bool read = false;
  if (!source.readBytes && source.path.empty() && source.heldBytes != nullptr) {
    data_ = source.heldBytes;
    size_ = source.heldSize;
    read = true;
  } else if (source.readBytes) {
    std::string message;
    read = source.readBytes(bytes_, message);
    (read ? notice_ : error) = message;
  } else if (!source.path.empty()) {
    read = readWholeFile(source.path, bytes_, error);
  } else {
    error = "cannot be opened";
  }
  if (!read) return false;
  // Set only after reading has finished, because a growing vector moves its storage and would
  // leave an earlier pointer dangling.
  if (data_ == nullptr) {
    data_ = bytes_.data();
    size_ = bytes_.size();
  }
  // memSize 0 would select the path; an empty or oversized picture is no
  // picture at all.
  if (size_ == 0 || size_ > std::numeric_limits<std::uint32_t>::max()) {
    error = resultMessage(KELP_BADI);
    return false;
  }
  return true;
}

// Does nothing for a path or for bytes the caller holds, since bytes_ is empty then. Swapping with
// a temporary gives the storage back, whereas clear() would keep the capacity. inMemory_ stays
// set, so open() has to run again before the next load.
void PluginInput::releaseBytes() {
  if (bytes_.empty()) return;
  std::vector<std::uint8_t>().swap(bytes_);
  data_ = nullptr;
  size_ = 0;
}

// The context borrows the pointer, so this object must stay open and unchanged until the call
// returns. The cast loses nothing because open() refuses sizes beyond 32 bits.
void PluginInput::fillContext(KelpLoadContext& context) const {
  if (!inMemory_) return;
  context.memData = data_;
  context.memSize = static_cast<std::uint32_t>(size_);
}

bool PluginInput::readStart(std::size_t count, std::vector<std::uint8_t>& start, std::uint64_t& size,
                            std::string& error) const {
  if (inMemory_) {
    size = size_;
    start.assign(data_, data_ + std::min(count, size_));
    return true;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(filePath_, "rb"), &std::fclose);
  if (!file) {
    error = cannotOpenMessage(errno);
    return false;
  }
  std::error_code sizeError;
  size = std::filesystem::file_size(pathFromUtf8(filePath_), sizeError);
  if (sizeError) {
    error = "cannot be read (" + sizeError.message() + ")";
    return false;
  }
  start.resize(count);
  // Shrinks the buffer to what was read: asking for 4096 bytes of a 1000-byte file leaves 1000,
  // which is no error.
  start.resize(std::fread(start.data(), 1, count, file.get()));
  if (std::ferror(file.get())) {
    error = "cannot be read";
    return false;
  }
  return true;
}

}  // namespace host
