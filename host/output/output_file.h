// The file a picture is written to, the way careful tools write files: to a
// temporary name beside the final one, flushed and closed with every error
// checked, then renamed, so the final name holds a complete file or nothing
// new. A device such as /dev/null is written straight, "-" is standard output.
#pragma once

#include "host/output/byte_sink.h"
#include "host/output/image_output.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host::output {

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  // Removes the temporary file unless commit() has renamed it.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Written when the file is ready for writing; Refused when `path` is one
  // of the policy's inputs; Skipped when `path` is an existing regular file
  // and `overwrite` is false; Failed with the reason otherwise.
  WriteStatus open(const std::string& path, const WritePolicy& policy, std::string& reason);

  bool write(const void* data, std::size_t size) override;
  // On Linux one writev call for many pieces, none copied into the buffer.
  bool writePieces(const BytePiece* pieces, std::size_t count) override;
  const std::string& failure() const override { return failure_; }

  // Where the next byte goes, and a move there: for a format whose headers
  // are filled in after the data they describe (a zip's). A temporary file
  // only; false, with the reason in failure(), on a device or standard output.
  std::uint64_t position() const { return position_; }
  bool seekTo(std::uint64_t offset);

  // Flushes, dates the file `modified` (seconds since 1970, UTC) when given,
  // closes it and moves it to its final name. Written, Skipped (a file of that
  // name appeared meanwhile and overwrite is false) or Failed with the reason.
  // The policy's whenWritten runs as the file becomes complete.
  WriteStatus commit(std::optional<std::int64_t> modified, std::string& reason);

 private:
  enum class Kind { None, StandardOutput, Device, Temporary };
  bool flushBuffer();
  bool writeStraight(const std::uint8_t* data, std::size_t size);
  bool writeGathered(const BytePiece* pieces, std::size_t count);
  void setFailure(const std::string& why);
  bool closeFile();
  WriteStatus moveToFinalName(std::string& reason);

  Kind kind_ = Kind::None;
  int descriptor_ = -1;
  const WritePolicy* policy_ = nullptr;
  bool overwrite_ = false;
  std::string finalPath_;
  std::string temporaryPath_;  // empty once renamed or removed
  std::vector<std::uint8_t> buffer_;
  std::uint64_t position_ = 0;
  std::string failure_;
  // Declared last, so that it stops watching only after the destructor has
  // removed the temporary file.
  std::unique_ptr<TemporaryFileWatch> watch_;
};

// The text of the C library's error number, "No space left on device".
std::string systemErrorText(int number);

}  // namespace host::output
