#include "host/output/temporary_names.h"

#include "host/file_system.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace host::output {

namespace {

constexpr const char* marker = ".kelp-";
constexpr const char* suffix = ".tmp";

int processNumber() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

bool processIsRunning(long number) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(number));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  // EPERM: a process of another user holds the number; it is running.
  return ::kill(static_cast<pid_t>(number), 0) == 0 || errno == EPERM;
#endif
}

void splitPath(const std::string& path, std::string& folder, std::string& name) {
  std::size_t slash = path.find_last_of("/\\");
  folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool allDigits(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

std::string temporaryNameBeside(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::string folder, name;
  splitPath(path, folder, name);
  return folder + "." + name + marker + std::to_string(processNumber()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt) + suffix;
}

long temporaryOwner(const std::string& name, const std::string& finalName) {
  const std::string prefix = "." + finalName + marker;
  const std::string end = suffix;
  if (name.size() <= prefix.size() + end.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - end.size(), end.size(), end) != 0)
    return -1;
  // PID-N-A between the prefix and the suffix, three numbers.
  const std::size_t numbersEnd = name.size() - end.size();
  std::size_t first = name.find('-', prefix.size());
  std::size_t second = first == std::string::npos ? std::string::npos : name.find('-', first + 1);
  if (second == std::string::npos || second >= numbersEnd || !allDigits(name, prefix.size(), first) ||
      !allDigits(name, first + 1, second) || !allDigits(name, second + 1, numbersEnd) || first - prefix.size() > 9)
    return -1;
  return std::stol(name.substr(prefix.size(), first - prefix.size()));
}

int removeStaleTemporaries(const std::string& path) {
  namespace fs = std::filesystem;
  std::string folder, finalName;
  splitPath(path, folder, finalName);
  std::error_code error;
  fs::directory_iterator entries(pathFromUtf8(folder.empty() ? "." : folder), error);
  if (error) return 0;
  int removed = 0;
  for (const fs::directory_entry& entry : entries) {
    std::string name = utf8FromPath(entry.path().filename());
    long owner = temporaryOwner(name, finalName);
    if (owner < 0 || owner == processNumber() || processIsRunning(owner)) continue;
    // Only a plain file of our making is removed, never what a link points to.
    if (!entry.is_symlink(error) && entry.is_regular_file(error) && removeFile(folder + name)) ++removed;
  }
  return removed;
}

}  // namespace host::output
