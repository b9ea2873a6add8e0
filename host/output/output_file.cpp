/*
 * Writes an output so that a regular file appears at its final name once it is complete. open
 * picks the target: standard output, a device written in place, or a temporary file beside the
 * final name. The write calls and seekTo then feed that descriptor, small writes through buffer_,
 * and commit flushes, closes and renames the temporary. The first error stays in failure_, makes
 * later writes return false and is reported by commit; without a successful commit the destructor
 * removes the temporary. The policy given to open is kept by pointer, so it must live until commit
 * returns.
 */
#include "host/output/output_file.h"

#include "host/core/file_system.h"
#include "host/output/temporary_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace host::output {

namespace {

constexpr std::size_t bufferSize = 1 << 20;

#ifdef _WIN32
using FileStatus = struct _stat64;
// Names are UTF-8 in the host: the wide calls take every one of them.
int statusOf(const std::string& path, FileStatus& status) { return _wstat64(wideFromUtf8(path).c_str(), &status); }
int openNew(const std::string& path) {
  // _O_EXCL fails with EEXIST when the name is taken, which open relies on to try another.
  // _O_BINARY keeps the C runtime from turning '\n' into "\r\n".
  return _wopen(wideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int openDevice(const std::string& path) { return _wopen(wideFromUtf8(path).c_str(), _O_WRONLY | _O_BINARY); }
long writeSome(int descriptor, const std::uint8_t* data, std::size_t size) {
  // _write takes an unsigned count and returns an int, so one call is held to 1 GiB; writeStraight
  // loops over the rest.
  return _write(descriptor, data, static_cast<unsigned>(size < (1u << 30) ? size : (1u << 30)));
}
int closeDescriptor(int descriptor) { return _close(descriptor); }
bool seekDescriptor(int descriptor, std::uint64_t offset) {
  return _lseeki64(descriptor, static_cast<__int64>(offset), SEEK_SET) >= 0;
}
int removeTemporary(const std::string& path) { return _wunlink(wideFromUtf8(path).c_str()); }
bool isWritable(const FileStatus& status) { return (status.st_mode & _S_IWRITE) != 0; }

std::string windowsErrorText(DWORD code) {
  char* text = nullptr;
  // Windows allocates the text itself here, hence the LocalFree below. Inserts such as %1 are left
  // as they are, since no arguments are passed.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : "Windows error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}
#else
// The 64-bit call, so that a 32-bit build sees a file of 2 GiB and more.
using FileStatus = struct stat64;
int statusOf(const std::string& path, FileStatus& status) { return stat64(path.c_str(), &status); }
// O_EXCL refuses a taken name, even a dangling link, so creating a temporary cannot open someone
// else's file. The process's umask narrows the mode 0666.
int openNew(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }
int openDevice(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); }
long writeSome(int descriptor, const std::uint8_t* data, std::size_t size) {
  return static_cast<long>(::write(descriptor, data, size));
}
int closeDescriptor(int descriptor) { return ::close(descriptor); }
bool seekDescriptor(int descriptor, std::uint64_t offset) {
  return lseek64(descriptor, static_cast<off64_t>(offset), SEEK_SET) >= 0;
}
int removeTemporary(const std::string& path) { return ::unlink(path.c_str()); }
// Write permission for nobody marks a file that is not to be replaced, even
// for root, whom access() would let through.
bool isWritable(const FileStatus& status) { return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }
#endif

bool isRegular(const FileStatus& status) { return (status.st_mode & S_IFMT) == S_IFREG; }
bool isFolder(const FileStatus& status) { return (status.st_mode & S_IFMT) == S_IFDIR; }

bool setModificationTime(int descriptor, std::int64_t modified) {
#ifdef _WIN32
  __utimbuf64 times{static_cast<__time64_t>(modified), static_cast<__time64_t>(modified)};
  return _futime64(descriptor, &times) == 0;
#else
  timespec times[2];
  times[0].tv_sec = 0;
  // futimens sets both times, so the access time needs a value too: the current clock, with tv_sec
  // ignored.
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(modified);
  times[1].tv_nsec = 0;
  return futimens(descriptor, times) == 0;
#endif
}

}  // namespace

std::string systemErrorText(int number) {
#ifdef _WIN32
  return std::strerror(number);
#else
  char text[256];
  // The GNU strerror_r, which returns its text (a static one or `text`).
  return strerror_r(number, text, sizeof(text));
#endif
}

OutputFile::~OutputFile() {
  // Closed before the removal, since Windows does not delete a file the C runtime holds open.
  // Standard output belongs to the process and stays open. moveToFinalName clears temporaryPath_
  // on success, so a path still set here is of an output never put in place.
  if (descriptor_ >= 0 && kind_ != Kind::StandardOutput) closeDescriptor(descriptor_);
  if (!temporaryPath_.empty()) removeTemporary(temporaryPath_);
}

WriteStatus OutputFile::open(const std::string& path, const WritePolicy& policy, std::string& reason) {
  const bool overwrite = policy.overwrite;
  finalPath_ = path;
  policy_ = &policy;
  overwrite_ = overwrite;
  buffer_.reserve(bufferSize);
  if (path == "-") {
    // Writes go to descriptor 1 past stdio, so text still held by stdout must go out first to keep
    // its order.
    std::fflush(stdout);
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    kind_ = Kind::StandardOutput;
    descriptor_ = 1;
    return WriteStatus::Written;
  }
  if (policy.inputs != nullptr) {
    // Tested before anything on disk is changed and whatever overwrite says, since replacing an
    // input would lose what is being read.
    if (std::optional<std::string> input = policy.inputs->inputAt(path)) {
      reason = "is one of the files being read and is never overwritten" + (*input == path ? "" : " (it is " + *input + ")");
      return WriteStatus::Refused;
    }
  }
  FileStatus status;
  const bool exists = statusOf(path, status) == 0;
  if (!exists || isRegular(status)) removeStaleTemporaries(path);
  if (exists) {
    if (isFolder(status)) {
      reason = "is a folder";
      return WriteStatus::Failed;
    }
    if (!isRegular(status)) {
      // A rename onto something like /dev/null would replace the device itself, so it is written
      // in place.
      descriptor_ = openDevice(path);
      if (descriptor_ < 0) {
        reason = systemErrorText(errno);
        return WriteStatus::Failed;
      }
      kind_ = Kind::Device;
      return WriteStatus::Written;
    }
    if (!overwrite) {
      reason = "exists (--overwrite replaces it)";
      return WriteStatus::Skipped;
    }
    // On POSIX systems a rename needs rights on the folder, not on the file it replaces, so
    // without this test a read-only file would be replaced.
    if (!isWritable(status)) {
      reason = "is read-only, not replaced";
      return WriteStatus::Failed;
    }
  }
  // Another name helps when this one is taken; other errors, such as a missing folder, end the
  // loop at once.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = temporaryNameBeside(path, attempt);
    descriptor_ = openNew(temporary);
    if (descriptor_ >= 0) {
      kind_ = Kind::Temporary;
      temporaryPath_ = temporary;
      if (policy.watchTemporaryFile) watch_ = policy.watchTemporaryFile(temporary);
      return WriteStatus::Written;
    }
    if (errno != EEXIST) break;
  }
  reason = systemErrorText(errno);
  return WriteStatus::Failed;
}

void OutputFile::setFailure(const std::string& why) {
  // Later errors often follow from the first, so the first is the one commit reports.
  if (failure_.empty()) failure_ = why;
}

bool OutputFile::writeStraight(const std::uint8_t* data, std::size_t size) {
  // The system may take fewer bytes than asked: when 4 of 10 are taken, the loop goes on with the
  // 6 from byte 4. An interrupted call is repeated, but a result of 0 is a failure, since
  // repeating it might never end.
  while (size > 0) {
    long written = writeSome(descriptor_, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      setFailure(written < 0 ? systemErrorText(errno) : "nothing could be written");
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

#ifndef _WIN32
// writev until every piece is written, at most `maximumPieces` pieces a call:
// a short write goes on from the byte where it stopped.
bool OutputFile::writeGathered(const BytePiece* pieces, std::size_t count) {
  constexpr std::size_t maximumPieces = 64;
  PieceCursor cursor;
  std::size_t written = 0;  // by the last call
  while (!cursor.advance(pieces, count, written)) {
    iovec vectors[maximumPieces];
    std::size_t used = 0;
    for (std::size_t i = cursor.next; i < count && used < maximumPieces; ++i, ++used) {
      // The offset applies to the first piece of a call alone. With pieces of 10 and 20 bytes and
      // 15 written, the next call starts 5 bytes into the second piece and asks for 15.
      const std::size_t skip = i == cursor.next ? cursor.offset : 0;
      vectors[used].iov_base = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(pieces[i].data) + skip);
      vectors[used].iov_len = pieces[i].size - skip;
    }
    const ssize_t result = ::writev(descriptor_, vectors, static_cast<int>(used));
    if (result < 0 && errno == EINTR) {
      // Nothing was taken this time; without the reset the cursor would move on by the previous
      // call's count again and skip bytes.
      written = 0;
      continue;
    }
    if (result <= 0) {
      setFailure(result < 0 ? systemErrorText(errno) : "nothing could be written");
      return false;
    }
    written = static_cast<std::size_t>(result);
  }
  return true;
}
#endif

bool OutputFile::writePieces(const BytePiece* pieces, std::size_t count) {
#ifdef _WIN32
  return ByteSink::writePieces(pieces, count);
#else
  if (!failure_.empty() || descriptor_ < 0) return false;
  // The pieces bypass buffer_, so the bytes held there, which came earlier, must go out first.
  if (!flushBuffer()) return false;
  for (std::size_t i = 0; i < count; ++i) position_ += pieces[i].size;
  return writeGathered(pieces, count);
#endif
}

bool OutputFile::flushBuffer() {
  bool written = writeStraight(buffer_.data(), buffer_.size());
  // Cleared after a failure too, as failure_ then stops further writes. clear keeps the capacity
  // that open reserved.
  buffer_.clear();
  return written;
}

bool OutputFile::seekTo(std::uint64_t offset) {
  if (!failure_.empty() || descriptor_ < 0) return false;
  if (kind_ != Kind::Temporary) {
    setFailure("cannot be written here: it is not a regular file");
    return false;
  }
  // Held bytes belong at the old offset: without the flush, 100 bytes written at 0 before a seek
  // to 500 would land at 500.
  if (!flushBuffer()) return false;
  if (!seekDescriptor(descriptor_, offset)) {
    setFailure(systemErrorText(errno));
    return false;
  }
  position_ = offset;
  return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (!failure_.empty() || descriptor_ < 0) return false;
  position_ += size;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // With 1,000,000 bytes held, 100,000 more would pass the limit of 1,048,576, so the held ones go
  // out first and the new ones are buffered. A block of the limit or more is written without a
  // copy, still in order: had anything been held, the sum would have passed the limit and flushed
  // it.
  if (buffer_.size() + size > bufferSize && !flushBuffer()) return false;
  if (size >= bufferSize) return writeStraight(bytes, size);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool OutputFile::closeFile() {
  int descriptor = descriptor_;
  // Given up before the close, so that after a failed close the destructor does not close the same
  // number again, which may by then belong to another file.
  descriptor_ = -1;
  if (closeDescriptor(descriptor) != 0) {
    setFailure(systemErrorText(errno));
    return false;
  }
  return true;
}

WriteStatus OutputFile::commit(std::optional<std::int64_t> modified, std::string& reason) {
  bool flushed = failure_.empty() && descriptor_ >= 0 && flushBuffer();
  // Set after the flush, since a later write would change the time, and before the close, since it
  // needs the descriptor. If it cannot be set, the commit fails and the final name is left alone.
  if (flushed && kind_ == Kind::Temporary && modified && !setModificationTime(descriptor_, *modified))
    setFailure(systemErrorText(errno));
  if (kind_ == Kind::StandardOutput) {
    descriptor_ = -1;
  } else if (descriptor_ >= 0) {
    closeFile();
  }
  if (!failure_.empty() || !flushed) {
    reason = failure_.empty() ? "the file was not opened" : failure_;
    return WriteStatus::Failed;
  }
  if (kind_ != Kind::Temporary) {
    if (policy_->whenWritten) policy_->whenWritten();
    return WriteStatus::Written;
  }
  // Starts as Failed, so a finish that does not run lastStep is not reported as written.
  // whenWritten runs inside the step, after the rename has succeeded.
  WriteStatus status = WriteStatus::Failed;
  auto lastStep = [&] {
    status = moveToFinalName(reason);
    if (status == WriteStatus::Written && policy_->whenWritten) policy_->whenWritten();
    return status == WriteStatus::Written;
  };
  if (watch_) watch_->finish(lastStep);
  else lastStep();
  return status;
}

// Replacing only when asked: without overwrite the rename refuses an existing
// final name, so a file made meanwhile by someone else is kept.
WriteStatus OutputFile::moveToFinalName(std::string& reason) {
#ifdef _WIN32
  if (MoveFileExW(wideFromUtf8(temporaryPath_).c_str(), wideFromUtf8(finalPath_).c_str(),
                  overwrite_ ? MOVEFILE_REPLACE_EXISTING : 0)) {
    temporaryPath_.clear();
    return WriteStatus::Written;
  }
  DWORD code = GetLastError();
  if (!overwrite_ && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
    reason = "exists (--overwrite replaces it)";
    return WriteStatus::Skipped;
  }
  reason = windowsErrorText(code);
  return WriteStatus::Failed;
#else
  int moved = overwrite_ ? std::rename(temporaryPath_.c_str(), finalPath_.c_str())
                         : renameat2(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && !overwrite_ && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link refuses an
    // existing name just the same.
    moved = link(temporaryPath_.c_str(), finalPath_.c_str());
    // After the link both names lead to the same file, so removing the temporary name leaves the
    // final one whole.
    if (moved == 0) removeTemporary(temporaryPath_);
  }
  if (moved == 0) {
    temporaryPath_.clear();
    return WriteStatus::Written;
  }
  if (!overwrite_ && errno == EEXIST) {
    reason = "exists (--overwrite replaces it)";
    return WriteStatus::Skipped;
  }
  reason = systemErrorText(errno);
  return WriteStatus::Failed;
#endif
}

}  // namespace host::output
