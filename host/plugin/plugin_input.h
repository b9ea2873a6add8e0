// A picture as the plug-in's exports reach it: a file handed over by path, or
// bytes in memory, read when the picture's turn comes or held by the caller.
#pragma once

#include "kelp/host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

// Where a picture's bytes are.
struct PictureBytes {
  // The file handed to the plug-in by path (UTF-8, as every name in the host);
  // empty when the picture is read into memory through readBytes.
  std::string path;
  // Reads the whole picture; set when path is empty. False, with the reason,
  // when it cannot be read. When it returns true, anything it leaves in
  // `error` is a notice for the user: the picture was read, but through
  // damage (sectors of a disc image that failed their check).
  std::function<bool(std::vector<std::uint8_t>& bytes, std::string& error)> readBytes;
  // How many bytes readBytes will hold, as its source records it beforehand
  // (a disc's directory record, a file's size): the memory a load admits
  // before it reads them. 0 when not known.
  std::uint64_t readSize = 0;
  // A picture that another program holds in its memory for as long as the
  // picture is worked on (an image loader's bytes): handed to the plug-in in
  // place, never copied. Used when path and readBytes are empty.
  const std::uint8_t* heldBytes = nullptr;
  std::size_t heldSize = 0;
};

// The picture as one export call receives it: its path, or its bytes, which
// this object holds for as long as the call may read them.
class PluginInput {
 public:
  PluginInput() = default;
  // The picture in memory may be this object's own bytes, which a copy would
  // not point at.
  PluginInput(const PluginInput&) = delete;
  PluginInput& operator=(const PluginInput&) = delete;

  // Reads a picture that has no path of its own into memory. False, with the
  // reason in `error`, when it cannot be read.
  bool open(const PictureBytes& source, std::string& error);

  // The path to hand to the export, in the form the plug-in's C run-time
  // reads; with memory input the plug-in ignores it.
  const char* path() const { return path_.c_str(); }
  // Sets memData and memSize of the context (left zero for a path).
  void fillContext(KelpLoadContext& context) const;
  // What readBytes said about a picture it could read ("read through 2 bad
  // sectors"); empty when nothing.
  const std::string& notice() const { return notice_; }
  // The bytes of a picture this object read into memory (0 for a path or
  // for bytes the caller holds).
  std::size_t bytesHeld() const { return bytes_.size(); }
  // Gives back the bytes this object read, so that a load waiting for memory
  // holds none meanwhile; open() reads them again.
  void releaseBytes();
  // The first `count` bytes of the picture (fewer when it is shorter) and its
  // whole size, read from the file or taken from the bytes held. False, with
  // the reason, when the file cannot be read.
  bool readStart(std::size_t count, std::vector<std::uint8_t>& start, std::uint64_t& size, std::string& error) const;

 private:
  std::string path_;      // in the plug-in's code page
  std::string filePath_;  // the same file's name in UTF-8, for the host's own reads
  std::vector<std::uint8_t> bytes_;
  // The picture in memory: bytes_, or the caller's heldBytes.
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool inMemory_ = false;
  std::string notice_;
};

}  // namespace host
