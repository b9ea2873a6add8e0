/*
 * Carries UTF-8 names to the system's file calls, with one set of functions for Windows and one
 * for other systems, chosen by _WIN32 under the same signatures. The Windows set converts each
 * name to UTF-16 just before the call, while the other passes the bytes through. The functions
 * after the last #endif are common to both and reach the system through openFile and pathFromUtf8.
 */
#include "host/core/file_system.h"

#include <exception>
#include <limits>
#include <memory>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <sys/stat.h>
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace host {

namespace fs = std::filesystem;

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed open never reaches fclose,
// and each early return in readWholeFile still closes the file.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

#ifdef _WIN32

// The first call only measures and the second fills the buffer. The explicit length keeps a
// terminator out of the count, and empty text returns early because the API treats a length of 0
// as an error. Units are counted, not characters: the two bytes of "é" become one unit, a
// four-byte emoji two.
std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
  return wide;
}

std::string utf8FromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], length, nullptr, nullptr);
  return utf8;
}

fs::path pathFromUtf8(const std::string& name) { return fs::path(wideFromUtf8(name)); }

std::string utf8FromPath(const fs::path& path) { return utf8FromWide(path.wstring()); }

std::FILE* openFile(const std::string& name, const char* mode) {
  return _wfopen(wideFromUtf8(name).c_str(), wideFromUtf8(mode).c_str());
}

std::optional<std::int64_t> fileModificationTime(const std::string& name) {
  struct _stat64 status;
  if (_wstat64(wideFromUtf8(name).c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtime);
}

bool setFileModificationTime(const std::string& name, std::int64_t secondsSince1970) {
  struct __utimbuf64 times;
  times.actime = secondsSince1970;
  times.modtime = secondsSince1970;
  return _wutime64(wideFromUtf8(name).c_str(), &times) == 0;
}

bool renameFile(const std::string& from, const std::string& to, std::string& error) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
  // so callers must keep both names on one volume.
  if (MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  error = std::system_category().message(static_cast<int>(GetLastError()));
  return false;
}

bool removeFile(const std::string& name) { return DeleteFileW(wideFromUtf8(name).c_str()) != 0; }

std::optional<std::string> pluginPathFor(const std::string& name) {
  std::wstring wide = wideFromUtf8(name);
  // An empty name is handed on as an empty string, not as nothing, which would mean that the code
  // page cannot spell it.
  if (wide.empty()) return std::string();
  // No best-fit mapping: "Ü" may not quietly become "U" and name another file.
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, &usedDefault);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &ansi[0], length,
                      nullptr, &usedDefault);
  // The plug-in's fopen turns the bytes back through the same code page: only
  // a name that comes back unchanged names the same file.
  int back = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, nullptr, 0);
  // A failed conversion back leaves this empty, and since `wide` is not empty here the comparison
  // below then refuses the name.
  std::wstring roundTrip(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi.data(), length, &roundTrip[0], back);
  if (usedDefault || roundTrip != wide) return std::nullopt;
  return ansi;
}

#else

fs::path pathFromUtf8(const std::string& name) { return fs::path(name); }

std::string utf8FromPath(const fs::path& path) { return path.string(); }

// The 64-bit forms: a 32-bit build's fopen and stat refuse a file of 2 GiB
// and more (EOVERFLOW).
std::FILE* openFile(const std::string& name, const char* mode) { return fopen64(name.c_str(), mode); }

std::optional<std::int64_t> fileModificationTime(const std::string& name) {
  struct stat64 status;
  if (stat64(name.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtime);
}

// The first element is the access time, the second the modification time. Both get whole seconds,
// so a fraction of a second is not kept.
bool setFileModificationTime(const std::string& name, std::int64_t secondsSince1970) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(secondsSince1970);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, name.c_str(), times, 0) == 0;
}

bool renameFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = std::strerror(errno);
  return false;
}

// Unlike std::remove, unlink does not go on to rmdir, so a folder stays and the result is false.
bool removeFile(const std::string& name) { return unlink(name.c_str()) == 0; }

std::optional<std::string> pluginPathFor(const std::string& name) { return name; }

#endif

std::string cannotOpenMessage(int systemError) {
  return std::string("cannot be opened (") + std::strerror(systemError) + ")";
}

// The buffer is emptied first and again after a short read, so a false result leaves no bytes of
// an earlier or partial file in it. The size is measured once: a file that shrinks before the read
// ends is a failure, and bytes added later are not read.
bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  // Opened first, so that a file that is not there or not readable is told
  // by the system's own reason.
  FileHandle file(openFile(name, "rb"));
  if (!file) {
    error = cannotOpenMessage(errno);
    return false;
  }
  std::error_code sizeError;
  std::uintmax_t size = fs::file_size(pathFromUtf8(name), sizeError);
  if (sizeError) {
    error = "cannot be read (" + sizeError.message() + ")";
    return false;
  }
  // 4294967295 bytes still pass the first test, 4294967296 do not. The max_size test is the
  // tighter one in a 32-bit build, and it keeps the cast to size_t below from losing bits.
  if (size > std::numeric_limits<std::uint32_t>::max() || size > bytes.max_size()) {
    error = "is too large to be read into memory";
    return false;
  }
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {
    error = "cannot be read into memory (out of memory)";
    return false;
  }
  // An empty file skips the read and succeeds with no bytes, since data() of an empty vector may
  // be null.
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    bytes.clear();
    error = "cannot be read";
    return false;
  }
  return true;
}

}  // namespace host
