// The cores a process may use, by tables: a Linux affinity capped by the CPU
// quotas of its cgroups (v2 and v1, its own and its ancestors', wherever the
// hierarchies are mounted), and a Windows affinity mask capped by a job's CPU
// rate. Whatever the files say, the count is at least 1.
#include "host/core/usable_cores.h"
#include "tests/support/cpu_affinity.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::holdTo;
using testsupport::ownCpus;

using Files = std::map<std::string, std::string>;

// Stands in for the file system. The lambda holds its own copy of the map, so the reader stays
// valid after the caller's map is gone. A path that is not in the map reads as an empty string,
// the same as an empty file.
host::FileText readerOf(const Files& files) {
  return [files](const std::string& path) {
    auto found = files.find(path);
    return found == files.end() ? std::string() : found->second;
  };
}

// A Debian 12 desktop: cgroup v2 alone, mounted at /sys/fs/cgroup.
constexpr const char* unifiedMounts =
    "22 28 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// A version 2 line: hierarchy 0, no controller names between the colons, then the path of the
// process's cgroup.
constexpr const char* userScope = "0::/user.slice/user-1000.slice/kelp-run.scope\n";
// The mount point, the cgroup's path and the file name joined, which is where the count has to
// look for the process's own quota.
const std::string scopeMax = "/sys/fs/cgroup/user.slice/user-1000.slice/kelp-run.scope/cpu.max";
// Two levels above the scope. The tables give user-1000.slice between them no file, so the search
// must go on past a level without a quota.
const std::string sliceMax = "/sys/fs/cgroup/user.slice/cpu.max";

// The quota divided by the period, rounded up, caps the affinity: 150000 / 100000 = 1.5 gives 2 of
// 15. A text that is not exactly two fields, with a positive number or max first and a positive
// period second, sets no limit. An affinity of 0 counts as 1, even beside a quota of three cores.
TEST(UsableCores, ALinuxAffinityIsCappedByCgroupVersion2sCpuMax) {
  struct Case {
    const char* name;
    std::size_t affinity;
    // The text of the scope's cpu.max; empty means there is no such file.
    std::string scopeCpuMax;
    std::size_t cores;
  } cases[] = {
      {"no cpu.max", 15, "", 15},
      {"no limit", 15, "max 100000\n", 15},
      {"one and a half cores round up", 15, "150000 100000\n", 2},
      {"exactly one core", 15, "100000 100000\n", 1},
      {"half a core is one", 15, "50000 100000\n", 1},
      {"a short period", 15, "3000 1000\n", 3},
      {"the affinity is fewer", 2, "400000 100000\n", 2},
      {"taskset -c 10-14", 5, "max 100000\n", 5},
      {"a quota of 0", 15, "0 100000\n", 15},
      {"a negative quota", 15, "-100000 100000\n", 15},
      {"a period of 0", 15, "150000 0\n", 15},
      {"a negative period", 15, "150000 -100000\n", 15},
      {"no period", 15, "150000\n", 15},
      {"max alone", 15, "max\n", 15},
      {"words", 15, "lots 100000\n", 15},
      {"a number and more", 15, "150000x 100000\n", 15},
      {"a third field", 15, "150000 100000 7\n", 15},
      {"a quota past 64 bits", 15, "99999999999999999999 100000\n", 15},
      {"the largest quota", 15, "9223372036854775807 1\n", 15},
      {"bytes of nothing", 15, std::string("\0\0\0\0", 4), 15},
      {"an affinity the kernel did not tell", 0, "", 1},
      {"no affinity told and a quota", 0, "300000 100000\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    if (!c.scopeCpuMax.empty()) files[scopeMax] = c.scopeCpuMax;
    EXPECT_EQ(host::linuxUsableCores(c.affinity, userScope, unifiedMounts, readerOf(files)), c.cores);
  }
}

// Each level from the process's cgroup up to the mount point may hold a quota, and the smallest
// one wins: 1 core in the scope beats 4 in the slice. A malformed file is passed over without
// hiding the others, so a scope of 400000 / 100000 under a garbage slice still gives 4.
TEST(UsableCores, AQuotaOfAnyCgroupAboveHoldsToo) {
  struct Case {
    const char* name;
    Files files;
    std::size_t cores;
  } cases[] = {
      {"the slice's quota", {{scopeMax, "max 100000"}, {sliceMax, "200000 100000"}}, 2},
      {"the scope's, smaller", {{scopeMax, "100000 100000"}, {sliceMax, "400000 100000"}}, 1},
      {"the root's", {{"/sys/fs/cgroup/cpu.max", "300000 100000"}}, 3},
      {"a malformed parent", {{scopeMax, "400000 100000"}, {sliceMax, "garbage"}}, 4},
      // A folder beside the process's cgroup is no ancestor.
      {"a sibling's quota", {{"/sys/fs/cgroup/user.slice/user-1001.slice/cpu.max", "100000 100000"}}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::linuxUsableCores(15, userScope, unifiedMounts, readerOf(c.files)), c.cores);
  }
}

// Version 1 keeps the quota and the period in two files, and both are needed for a limit: 250000
// over 100000 is 2.5 and gives 3, while the quota without its period leaves the 15 of the
// affinity.
TEST(UsableCores, CgroupVersion1sCfsQuotaIsFoundWhereItsHierarchyIsMounted) {
  // Hybrid systemd: v1 controllers beside a v2 tree at /sys/fs/cgroup/unified.
  const std::string hybridMounts =
      "25 24 0:22 / /sys/fs/cgroup ro,nosuid,nodev,noexec shared:9 - tmpfs tmpfs ro,mode=755\n"
      "26 25 0:23 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:10 - cgroup2 cgroup2 rw\n"
      "33 25 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:16 - cgroup cgroup "
      "rw,cpu,cpuacct\n"
      "34 25 0:31 / /sys/fs/cgroup/cpuset rw,nosuid,nodev,noexec,relatime shared:17 - cgroup cgroup rw,cpuset\n";
  // Each line is hierarchy, controllers and path. The cpu quota must be looked up by the path on
  // the line that names cpu, as the cpuset line may give a different one.
  const std::string hybridCgroup = "5:cpuset:/\n4:cpu,cpuacct:/system.slice/kelp.service\n0::/system.slice/kelp.service\n";
  // Ends in a slash, so that the file names in the table can be added directly; the same goes for
  // the container path below.
  const std::string service = "/sys/fs/cgroup/cpu,cpuacct/system.slice/kelp.service/";
  // Docker on cgroup v1: the container's own cgroup is the root of the mount.
  const std::string dockerMounts =
      "700 690 0:30 /docker/4f1c /sys/fs/cgroup/cpu,cpuacct ro,nosuid - cgroup cgroup rw,cpu,cpuacct\n";
  // The mount's root, /docker/4f1c, is taken off the front of the cgroup's path before the rest is
  // added to the mount point. The container itself thus lands on the mount point, and
  // /docker/4f1c/worker on its worker folder. The root must match whole path components, not just
  // leading characters.
  const std::string dockerCgroup = "4:cpu,cpuacct:/docker/4f1c\n";
  const std::string container = "/sys/fs/cgroup/cpu,cpuacct/";
  struct Case {
    const char* name;
    // The references bind to the strings above or, where a row writes a literal, to a temporary.
    // Brace initialization of the aggregate keeps such a temporary alive as long as the array; a
    // constructor taking these references would not.
    const std::string& mounts;
    const std::string& cgroup;
    Files files;
    std::size_t cores;
  } cases[] = {
      {"2.5 cores", hybridMounts, hybridCgroup,
       {{service + "cpu.cfs_quota_us", "250000\n"}, {service + "cpu.cfs_period_us", "100000\n"}}, 3},
      {"no limit (-1)", hybridMounts, hybridCgroup,
       {{service + "cpu.cfs_quota_us", "-1\n"}, {service + "cpu.cfs_period_us", "100000\n"}}, 15},
      {"no period", hybridMounts, hybridCgroup, {{service + "cpu.cfs_quota_us", "250000\n"}}, 15},
      {"the parent slice's", hybridMounts, hybridCgroup,
       {{"/sys/fs/cgroup/cpu,cpuacct/system.slice/cpu.cfs_quota_us", "100000"},
        {"/sys/fs/cgroup/cpu,cpuacct/system.slice/cpu.cfs_period_us", "100000"}},
       1},
      // The v2 tree holds no cpu controller here, but a cpu.max is read
      // wherever it is: the smaller wins.
      {"v1 and v2 both", hybridMounts, hybridCgroup,
       {{service + "cpu.cfs_quota_us", "800000"},
        {service + "cpu.cfs_period_us", "100000"},
        {"/sys/fs/cgroup/unified/system.slice/kelp.service/cpu.max", "600000 100000"}},
       6},
      // Only the cpu controller's hierarchy holds the process's quota.
      {"quota files in another controller's hierarchy", hybridMounts, hybridCgroup,
       {{"/sys/fs/cgroup/cpuset/system.slice/kelp.service/cpu.cfs_quota_us", "100000"},
        {"/sys/fs/cgroup/cpuset/system.slice/kelp.service/cpu.cfs_period_us", "100000"}},
       15},
      {"another controller's cgroup", hybridMounts, "5:cpuset:/elsewhere\n4:cpu,cpuacct:/\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/elsewhere/cpu.cfs_quota_us", "100000"},
        {"/sys/fs/cgroup/cpu,cpuacct/elsewhere/cpu.cfs_period_us", "100000"}},
       15},
      {"a container's own cgroup at the mount point", dockerMounts, dockerCgroup,
       {{container + "cpu.cfs_quota_us", "200000"}, {container + "cpu.cfs_period_us", "100000"}}, 2},
      {"a cgroup below the container's", dockerMounts, "4:cpu,cpuacct:/docker/4f1c/worker\n",
       {{container + "worker/cpu.cfs_quota_us", "300000"}, {container + "worker/cpu.cfs_period_us", "100000"}}, 3},
      // The mount shows another part of the hierarchy: its files are not this
      // process's.
      {"a cgroup the mount does not show", dockerMounts, "4:cpu,cpuacct:/docker/9a2e\n",
       {{container + "cpu.cfs_quota_us", "100000"}, {container + "cpu.cfs_period_us", "100000"}}, 15},
      // /docker/4f1c, shown at the mount point, is no ancestor of /docker/4f1cd.
      {"a name that only begins like the mount's root", dockerMounts, "4:cpu,cpuacct:/docker/4f1cd\n",
       {{container + "cpu.cfs_quota_us", "100000"}, {container + "cpu.cfs_period_us", "100000"}}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::linuxUsableCores(15, c.cgroup, c.mounts, readerOf(c.files)), c.cores);
  }
}

TEST(UsableCores, MalformedCgroupAndMountTextsSetNoLimit) {
  // The files are laid out to catch a wrong guess: a bad text that is accepted after all finds a
  // quota of one core and gives 1 instead of 15. The folder with a space in its name holds two
  // cores, so a result of 2 shows that the escaped mount point was decoded and not cut at the
  // backslash.
  const Files everywhere = {{"/sys/fs/cgroup/cpu.max", "100000 100000"},
                            {"/sys/fs/cgroup/a/cpu.max", "100000 100000"},
                            {"/sys/fs/cgroup/sibling/cpu.max", "100000 100000"},
                            {"/sys/fs/cgroup x/a/cpu.max", "200000 100000"}};
  struct Case {
    const char* name;
    std::string cgroup;
    std::string mounts;
    std::size_t cores;
  } cases[] = {
      {"nothing read", "", "", 15},
      {"no mount", "0::/a\n", "", 15},
      {"no cgroup", "", unifiedMounts, 15},
      {"a line with no colon", "garbage\n", unifiedMounts, 15},
      {"a line with one colon", "0:/a\n", unifiedMounts, 15},
      {"a relative path", "0::a\n", unifiedMounts, 15},
      {"a cgroup outside the namespace", "0::/../sibling\n", unifiedMounts, 15},
      {"a mount line cut short", "0::/a\n", "30 23 0:26 / /sys/fs/cgroup\n", 15},
      {"no type after the dash", "0::/a\n", "30 23 0:26 / /sys/fs/cgroup rw -\n", 15},
      {"a dash too early", "0::/a\n", "30 - cgroup2 cgroup2 rw\n", 15},
      {"a v2 path on a v1 line", "4:cpu:/a\n", unifiedMounts, 15},
      // A space in the mount point is written \040.
      {"an escaped mount point", "0::/a\n", "30 23 0:26 / /sys/fs/cgroup\\040x rw - cgroup2 cgroup2 rw\n", 2},
      {"a backslash that escapes nothing", "0::/a\n", "30 23 0:26 / /sys/fs/cgroup\\04 rw - cgroup2 cgroup2 rw\n",
       15},
      {"a well-formed line among bad ones", "::\n0::\n0::/a\n", unifiedMounts, 1},
  };
  // In the last row two bad lines come before a good one: a bad line is skipped and does not end
  // the reading, so the quota of /a still gives 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::linuxUsableCores(15, c.cgroup, c.mounts, readerOf(everywhere)), c.cores);
  }
}

// The limits are given as affinity mask, processor count, rate flags and rate. The rate is in
// ten-thousandths of the whole processor count, not of the mask: 8 * 2500 / 10000 = 2, and 10000
// leaves a mask of two cores at 2. A mask of 0 falls back to the processor count, and a count of 0
// to 1.
TEST(UsableCores, AWindowsAffinityMaskIsCappedByAJobsHardCpuRate) {
  // A rate caps the count only when enable is set together with hardCap or minMaxRate. With
  // minMaxRate the maximum sits in the upper 16 bits and the minimum in the lower: 5000 above 1000
  // allows 8 * 5000 / 10000 = 4 cores. A maximum or rate of 0 is taken as no cap.
  constexpr std::uint32_t enable = 0x1, weightBased = 0x2, hardCap = 0x4, minMaxRate = 0x10;
  struct Case {
    const char* name;
    host::WindowsCoreLimits limits;
    std::size_t cores;
  } cases[] = {
      {"four of eight", {0xF0, 8, 0, 0}, 4},
      {"scattered", {0b1011'0001, 8, 0, 0}, 4},
      {"a 32-bit mask", {0xFFFF'FFFF, 64, 0, 0}, 32},
      {"a whole 64-bit group", {~std::uint64_t{0}, 128, 0, 0}, 64},
      {"several groups: no mask", {0, 96, 0, 0}, 96},
      {"nothing told", {0, 0, 0, 0}, 1},
      {"a quarter of eight", {0xFF, 8, enable | hardCap, 2500}, 2},
      {"a sliver rounds up", {0xFF, 8, enable | hardCap, 1}, 1},
      {"the whole machine", {0x3, 8, enable | hardCap, 10000}, 2},
      {"a rate past the whole", {0xFF, 8, enable | hardCap, 20000}, 8},
      {"a rate of 0", {0xFF, 8, enable | hardCap, 0}, 8},
      {"no hard cap", {0xFF, 8, enable, 2500}, 8},
      {"weights are no cap", {0xFF, 8, enable | weightBased, 5}, 8},
      {"not enabled", {0xFF, 8, hardCap, 2500}, 8},
      {"at most half", {0xFF, 8, enable | minMaxRate, (5000u << 16) | 1000u}, 4},
      {"a maximum of 0", {0xFF, 8, enable | minMaxRate, 1000u}, 8},
      {"the cap across groups", {0, 96, enable | hardCap, 5000}, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::windowsUsableCores(c.limits), c.cores);
  }
}

// This process held to one CPU, then two, counts them: the system's own
// answer reaches the count.
TEST(UsableCores, ThisProcessCountsTheCpusItIsHeldTo) {
  // Kept for two uses: the CPUs to hold the process to are chosen from it, and the affinity is put
  // back to it at the end.
  const std::vector<int> own = ownCpus();
  ASSERT_FALSE(own.empty());
  for (std::size_t held : {1u, 2u}) {
    // A machine with one CPU cannot show the second case, so it is skipped with a note and does
    // not fail the test.
    if (held > own.size()) {
      std::printf("only %zu CPU here: not held to %zu\n", own.size(), held);
      continue;
    }
    SCOPED_TRACE(std::to_string(held) + " CPUs");
    // Takes the first CPUs of the process's own list and not CPU 0 and 1, since a process started
    // under taskset -c 10-14 does not have those.
    ASSERT_TRUE(holdTo(std::vector<int>(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(held))));
    // An EXPECT, so that a wrong count still lets the loop go on to the restore below.
    EXPECT_EQ(host::usableCores(), held);
  }
  // The affinity belongs to the process and would outlast this test, so later tests in the same
  // run would see fewer CPUs without this.
  ASSERT_TRUE(holdTo(own));
}

}  // namespace
