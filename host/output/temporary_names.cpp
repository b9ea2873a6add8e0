#include "host/output/temporary_names.h"

#include "host/core/file_system.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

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

namespace {

// The names in a folder that may be temporary files of other runs, read once
// per folder and run: a run writes hundreds of files into one folder (an
// album six to a picture), and listing the folder for each of them would
// cost the square of their number.
class LeftoverNames {
 public:
  // Calls `take` under the lock with the candidates of `folder`, which it
  // may shorten.
  template <typename Take>
  void inFolder(const std::string& folder, Take take) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, scan(folder)).first;
    take(known->second);
  }

 private:
  static bool mayBeTemporary(const std::string& name) {
    const std::size_t end = std::char_traits<char>::length(suffix);
    return name.size() > end && name[0] == '.' && name.find(marker) != std::string::npos &&
           name.compare(name.size() - end, end, suffix) == 0;
  }

  static std::vector<std::string> scan(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(pathFromUtf8(folder.empty() ? "." : folder), error), end;
         !error && entry != end; entry.increment(error)) {
      std::string name = utf8FromPath(entry->path().filename());
      if (mayBeTemporary(name)) names.push_back(std::move(name));
    }
    return names;
  }

  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> folders_;
};

LeftoverNames leftoverNames;

// Only a plain file of our making is removed, never what a link points to.
bool removeIfPlainFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(pathFromUtf8(path), error);
  return !error && fs::is_regular_file(status) && removeFile(path);
}

}  // namespace

int removeStaleTemporaries(const std::string& path) {
  std::string folder, finalName;
  splitPath(path, folder, finalName);
  int removed = 0;
  leftoverNames.inFolder(folder, [&](std::vector<std::string>& names) {
    for (auto name = names.begin(); name != names.end();) {
      long owner = temporaryOwner(*name, finalName);
      if (owner < 0 || owner == processNumber() || processIsRunning(owner)) {
        ++name;
        continue;
      }
      if (removeIfPlainFile(folder + *name)) ++removed;
      name = names.erase(name);
    }
  });
  return removed;
}

}  // namespace host::output
