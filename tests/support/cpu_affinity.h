// The CPUs this process may run on, and holding it (or a child about to
// exec) to some of them, as taskset does.
#pragma once

#include <vector>

namespace testsupport {

std::vector<int> ownCpus();
// False when the system refuses the set.
bool holdTo(const std::vector<int>& cpus);

}  // namespace testsupport
