// Where a disc image's bytes come from: a file on disk, read at 64-bit
// offsets (a raw dump is larger than 2 GiB), or a block of memory (the fuzz
// target, tests). A read either fills the whole request or fails; nothing is
// read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace disc {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads `length` bytes at `offset`; false when they are not all there.
  virtual bool read(std::uint64_t offset, void* out, std::size_t length) = 0;
};

// A file opened for reading; reads are serialised, so that the pictures of
// one image can be read by several workers at once.
class FileSource : public ByteSource {
 public:
  // Nothing when the file cannot be opened; `error` says why.
  static std::unique_ptr<FileSource> open(const std::filesystem::path& path, std::string& error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* out, std::size_t length) override;

 private:
  FileSource(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  std::FILE* file_;
  std::uint64_t size_;
  std::mutex lock_;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* out, std::size_t length) override;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace disc
