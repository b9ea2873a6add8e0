/*
 * Reads and sets the CPU affinity mask as a list of CPU numbers, through the process mask on
 * Windows and the sched calls elsewhere.
 */
#include "tests/support/cpu_affinity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace testsupport {

#ifdef _WIN32
std::vector<int> ownCpus() {
  DWORD_PTR process = 0, system = 0;
  std::vector<int> cpus;
  // A failed query gives an empty list.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
  for (int cpu = 0; cpu < static_cast<int>(8 * sizeof process); ++cpu)
    if ((process >> cpu) & 1) cpus.push_back(cpu);
  return cpus;
}

bool holdTo(const std::vector<int>& cpus) {
  DWORD_PTR mask = 0;
  // The one is widened before the shift, since a plain int could not reach CPU 32 and up in a
  // 64-bit process.
  for (int cpu : cpus) mask |= DWORD_PTR{1} << cpu;
  return SetProcessAffinityMask(GetCurrentProcess(), mask) != 0;
}
#else
std::vector<int> ownCpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

bool holdTo(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  // Pid 0 means the calling thread; threads it starts later and a program it execs inherit the
  // mask.
  return sched_setaffinity(0, sizeof set, &set) == 0;
}
#endif

}  // namespace testsupport
