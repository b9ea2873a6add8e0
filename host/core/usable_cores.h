// How many cores this process may use: the CPUs its affinity allows
// (taskset, a container's cpuset, a Windows affinity mask), fewer where a CPU
// quota caps it (a Linux cgroup's cpu.max or CFS quota, a Windows job's CPU
// rate). The machine's core count is no guide: a process held to 5 of 15 CPUs
// that starts 15 threads only has them wait for each other. The counting is
// done over what the system reports, so that tests can hand it any text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

// This process's usable cores; at least 1.
std::size_t usableCores();

// A file's whole text, empty when it cannot be read.
using FileText = std::function<std::string(const std::string& path)>;

// Linux: `affinityCpus` (0 when unknown: counted as 1) capped by the CPU
// quotas of the process's cgroups, as /proc/self/cgroup names them and
// /proc/self/mountinfo shows where their hierarchies are mounted. A quota is
// cgroup v2's cpu.max or v1's cpu.cfs_quota_us over cpu.cfs_period_us,
// rounded up, of the cgroup or any ancestor the mount shows; the smallest
// wins. Unreadable or malformed files, "max", zero or negative values set no
// limit.
std::size_t linuxUsableCores(std::size_t affinityCpus, std::string_view procSelfCgroup, std::string_view mountInfo,
                             const FileText& read);

// Windows: what GetProcessAffinityMask, GetActiveProcessorCount and a job's
// JOBOBJECT_CPU_RATE_CONTROL_INFORMATION report.
struct WindowsCoreLimits {
  std::uint64_t affinityMask = 0;  // 0: not told (threads in several processor groups)
  std::uint32_t activeProcessors = 0;
  std::uint32_t rateControlFlags = 0;  // 0: no job, or no rate control
  std::uint32_t cpuRate = 0;           // in 1/10000 of all active processors
};

// The cores of the affinity mask (all active processors when it is not
// told), capped by a job's hard CPU rate, rounded up.
std::size_t windowsUsableCores(const WindowsCoreLimits& limits);

}  // namespace host
