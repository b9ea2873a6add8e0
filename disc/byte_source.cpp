#include "disc/byte_source.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace disc {

namespace {

#ifdef _WIN32
bool seekTo(std::FILE* file, std::uint64_t offset, int whence) {
  return _fseeki64(file, static_cast<__int64>(offset), whence) == 0;
}
std::int64_t position(std::FILE* file) { return _ftelli64(file); }
bool readAt(std::FILE* file, std::uint64_t offset, void* out, std::size_t length) {
  return seekTo(file, offset, SEEK_SET) && std::fread(out, 1, length, file) == length;
}
std::FILE* openForReading(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }
#else
bool seekTo(std::FILE* file, std::uint64_t offset, int whence) {
  return fseeko64(file, static_cast<off64_t>(offset), whence) == 0;
}
std::int64_t position(std::FILE* file) { return ftello64(file); }
// One pread64 per read: a seek through stdio would drop its buffer and cost
// two system calls more, which thousands of small files make felt.
bool readAt(std::FILE* file, std::uint64_t offset, void* out, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  while (length > 0) {
    const ssize_t got = pread64(fileno(file), bytes, length, static_cast<off64_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}
// fopen64: a 32-bit build's fopen refuses files of 2 GiB and more (EOVERFLOW).
std::FILE* openForReading(const std::filesystem::path& path) { return fopen64(path.c_str(), "rb"); }
#endif

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::filesystem::path& path, std::string& error) {
  // A FIFO would hold the open until someone writes to it, and a device is
  // no image: only regular files are read.
  std::error_code typeError;
  std::filesystem::file_status status = std::filesystem::status(path, typeError);
  if (status.type() == std::filesystem::file_type::directory) {
    error = "is a folder, not a disc image";
    return nullptr;
  }
  if (!typeError && status.type() != std::filesystem::file_type::regular &&
      status.type() != std::filesystem::file_type::not_found) {
    error = "is not a regular file";
    return nullptr;
  }
  std::FILE* file = openForReading(path);
  if (file == nullptr) {
    error = std::string("cannot be opened (") + std::strerror(errno) + ")";
    return nullptr;
  }
  std::int64_t end = -1;
  if (seekTo(file, 0, SEEK_END)) end = position(file);
  if (end < 0) {
    std::fclose(file);
    error = "cannot be read (its size is unknown)";
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(file, static_cast<std::uint64_t>(end)));
}

FileSource::~FileSource() { std::fclose(file_); }

bool FileSource::read(std::uint64_t offset, void* out, std::size_t length) {
  if (offset > size_ || length > size_ - offset) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return readAt(file_, offset, out, length);
}

bool MemorySource::read(std::uint64_t offset, void* out, std::size_t length) {
  if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
  if (length > 0) std::memcpy(out, bytes_.data() + offset, length);
  return true;
}

}  // namespace disc
