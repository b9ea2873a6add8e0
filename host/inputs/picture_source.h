// One picture to work on, wherever it lives: a file of its own, handed to the
// plug-in by path, or bytes read into memory when the picture's turn comes
// (a picture inside a disc image, a file whose name the plug-in cannot be
// handed) and handed over as the context's memory block.
#pragma once

#include "kelp/host.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct PictureSource {
  // What the user is told: the path, or the disc image and the picture in it.
  std::string name;
  // The file handed to the plug-in by path (UTF-8, as every name in the host);
  // empty when the picture is read into memory through readBytes.
  std::string path;
  // The output's file name without its extension ("IMG0001").
  std::string stem;
  // The stem was read from a disc's directory, not from a file on this
  // computer: the output side checks that it can be a file name.
  bool nameFromOutside = false;
  // The folder inside the output folder where its output goes ("" for the
  // output folder itself; a disc image's name when several discs are converted).
  std::string folder;
  // When the picture was made, in seconds since 1970-01-01 UTC, where that is
  // known apart from what the plug-in reads from a file by path (a disc's
  // directory record; the modification time of a file read into memory).
  std::optional<std::int64_t> date;
  // The session of its disc image that recorded it (1-based); unset for a
  // file of its own.
  std::optional<int> session;
  // For a picture on a disc image: the image as named, its volume label and
  // the picture's path on it; `date` is then the directory record's.
  struct DiscPlace {
    std::string image;
    std::string volumeLabel;
    std::string path;  // "PHOTO_CD/IMAGES/IMG0001.PCD"
  };
  std::optional<DiscPlace> onDisc;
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

  // A picture file on disk: named by its path, its stem the file's. A name
  // that the plug-in's path argument cannot carry (see pluginPathFor) is read
  // into memory instead.
  static PictureSource file(const std::string& path);
};

// When the picture was made: the date its source knows (a disc's directory
// record), else the modification time of its file.
std::optional<std::int64_t> pictureDate(const PictureSource& source);

// The picture's whole file, read from its path or through readBytes. False,
// with the reason, when it cannot be read.
bool readPictureFile(const PictureSource& source, std::vector<std::uint8_t>& bytes, std::string& error);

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
  bool open(const PictureSource& source, std::string& error);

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
