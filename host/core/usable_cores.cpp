#include "host/core/usable_cores.h"

#include <algorithm>
#include <bitset>
#include <charconv>
#include <optional>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#endif

namespace host {

namespace {

using Cores = std::optional<std::uint64_t>;

Cores fewer(Cores a, Cores b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::size_t atLeastOne(std::uint64_t cores) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(cores, 1, SIZE_MAX));
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// A decimal number that is the whole text, nothing else.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  text = trimmed(text);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A quota of `quota` microseconds in every `period`, in cores rounded up.
Cores quotaCores(std::optional<std::int64_t> quota, std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  const auto q = static_cast<std::uint64_t>(*quota);
  const auto p = static_cast<std::uint64_t>(*period);
  return q / p + (q % p != 0 ? 1 : 0);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool listHas(std::string_view commaList, std::string_view item) {
  const std::vector<std::string_view> items = split(commaList, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// cgroup v2's cpu.max: "max 100000" (no limit) or "150000 100000".
Cores cpuMaxCores(std::string_view text) {
  text = trimmed(text);
  const std::size_t gap = text.find(' ');
  if (gap == std::string_view::npos || text.substr(0, gap) == "max") return std::nullopt;
  return quotaCores(wholeNumber(text.substr(0, gap)), wholeNumber(text.substr(gap + 1)));
}

// A hierarchy mounted whole or in part: `root` is the cgroup shown at
// `point`.
struct CgroupMount {
  std::string root;
  std::string point;
  bool version2 = false;
};

// mountinfo writes a space, tab, newline or backslash in a path as \ and
// three octal digits.
std::string unescaped(std::string_view field) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// The cgroup v2 mounts and the v1 mounts of the cpu controller. A line is
// "id parent dev root point options [optional fields] - type source options".
std::vector<CgroupMount> cpuCgroupMounts(std::string_view mountInfo) {
  std::vector<CgroupMount> mounts;
  for (std::string_view line : split(mountInfo, '\n')) {
    const std::vector<std::string_view> fields = split(line, ' ');
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash - fields.begin() < 6 || fields.end() - dash < 4) continue;
    const std::string_view type = dash[1];
    const bool version2 = type == "cgroup2";
    if (!version2 && !(type == "cgroup" && listHas(dash[3], "cpu"))) continue;
    mounts.push_back({unescaped(fields[3]), unescaped(fields[4]), version2});
  }
  return mounts;
}

// The folder of `cgroup` in the mount; nothing when the mount does not show
// it (another part of the hierarchy, or a cgroup outside this namespace).
std::optional<std::string> folderOf(const CgroupMount& mount, std::string_view cgroup) {
  if (cgroup.empty() || cgroup.front() != '/') return std::nullopt;
  const std::vector<std::string_view> parts = split(cgroup, '/');
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  std::string_view root = mount.root == "/" ? std::string_view() : std::string_view(mount.root);
  if (cgroup.substr(0, root.size()) != root) return std::nullopt;
  std::string_view below = cgroup.substr(root.size());
  if (!below.empty() && below.front() != '/') return std::nullopt;
  while (!below.empty() && below.back() == '/') below.remove_suffix(1);
  return mount.point + std::string(below);
}

Cores quotaIn(const std::string& folder, bool version2, const FileText& read) {
  if (version2) return cpuMaxCores(read(folder + "/cpu.max"));
  return quotaCores(wholeNumber(read(folder + "/cpu.cfs_quota_us")), wholeNumber(read(folder + "/cpu.cfs_period_us")));
}

// The smallest quota of the cgroup's folder and of each folder above it up
// to the mount point: a parent's quota holds its children too.
Cores quotaUpTo(const CgroupMount& mount, std::string folder, const FileText& read) {
  Cores cores;
  for (;;) {
    cores = fewer(cores, quotaIn(folder, mount.version2, read));
    const std::size_t slash = folder.rfind('/');
    if (folder.size() <= mount.point.size() || slash == std::string::npos || slash < mount.point.size()) return cores;
    folder.resize(slash);
  }
}

Cores cgroupQuota(std::string_view procSelfCgroup, std::string_view mountInfo, const FileText& read) {
  const std::vector<CgroupMount> mounts = cpuCgroupMounts(mountInfo);
  Cores cores;
  // A line is "hierarchy:controllers:path"; v2's is "0::path".
  for (std::string_view line : split(procSelfCgroup, '\n')) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool version2 = line.substr(0, first) == "0" && controllers.empty();
    if (!version2 && !listHas(controllers, "cpu")) continue;
    for (const CgroupMount& mount : mounts) {
      if (mount.version2 != version2) continue;
      if (std::optional<std::string> folder = folderOf(mount, line.substr(second + 1)))
        cores = fewer(cores, quotaUpTo(mount, *folder, read));
    }
  }
  return cores;
}

// The flags of JOBOBJECT_CPU_RATE_CONTROL_INFORMATION (winnt.h).
constexpr std::uint32_t rateControlEnable = 0x1;
constexpr std::uint32_t rateControlHardCap = 0x4;
constexpr std::uint32_t rateControlMinMaxRate = 0x10;
constexpr std::uint32_t wholeRate = 10000;

// A job's hard cap in 1/10000 of the machine: CpuRate, or MaxRate (the high
// half of the same field) where the job sets a minimum and a maximum. A
// weight-based job has neither: its threads may take any idle core.
std::optional<std::uint32_t> hardCapRate(const WindowsCoreLimits& limits) {
  const std::uint32_t flags = limits.rateControlFlags;
  if (!(flags & rateControlEnable)) return std::nullopt;
  std::uint32_t rate = 0;
  if (flags & rateControlMinMaxRate)
    rate = limits.cpuRate >> 16;
  else if (flags & rateControlHardCap)
    rate = limits.cpuRate;
  if (rate == 0 || rate > wholeRate) return std::nullopt;
  return rate;
}

#ifndef _WIN32
std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The CPUs of this thread's affinity (a new thread inherits its creator's),
// in a set as large as the kernel's: a fixed cpu_set_t holds 1024.
std::size_t affinityCpus() {
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned long> words(bytes / sizeof(unsigned long) + 1);
    auto* set = reinterpret_cast<cpu_set_t*>(words.data());
    if (sched_getaffinity(0, bytes, set) == 0) return static_cast<std::size_t>(CPU_COUNT_S(bytes, set));
    if (errno != EINVAL) break;
  }
  return std::thread::hardware_concurrency();
}
#endif

}  // namespace

std::size_t linuxUsableCores(std::size_t affinityCpus, std::string_view procSelfCgroup, std::string_view mountInfo,
                             const FileText& read) {
  return atLeastOne(*fewer(affinityCpus, cgroupQuota(procSelfCgroup, mountInfo, read)));
}

std::size_t windowsUsableCores(const WindowsCoreLimits& limits) {
  const std::uint64_t active = std::max<std::uint32_t>(limits.activeProcessors, 1);
  Cores cores = limits.affinityMask != 0 ? std::bitset<64>(limits.affinityMask).count() : active;
  if (std::optional<std::uint32_t> rate = hardCapRate(limits))
    cores = fewer(cores, (active * *rate + wholeRate - 1) / wholeRate);
  return atLeastOne(*cores);
}

std::size_t usableCores() {
#ifdef _WIN32
  WindowsCoreLimits limits;
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) limits.affinityMask = process;
  limits.activeProcessors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // A null handle asks about the job this process is in; it fails where
  // there is none.
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) {
    limits.rateControlFlags = rate.ControlFlags;
    limits.cpuRate = rate.CpuRate;
  }
  return windowsUsableCores(limits);
#else
  return linuxUsableCores(affinityCpus(), fileText("/proc/self/cgroup"), fileText("/proc/self/mountinfo"), fileText);
#endif
}

}  // namespace host
