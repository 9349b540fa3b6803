// Owns how many processors the program may keep busy at once: those its
// affinity allows, and no more than a cgroup's CPU quota gives it time for.
#ifndef QUILLBOX_PLATFORM_CPUS_H_
#define QUILLBOX_PLATFORM_CPUS_H_

#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

// At least 1. Asked afresh at every call: the affinity may change.
int UsableCpus();

// The processors a CPU quota gives time for (rounded up), or nothing where
// no quota holds; the tightest of the process's cgroup and its ancestors.
// `mountinfo` and `cgroups` are the texts of /proc/self/mountinfo and
// /proc/self/cgroup; `prefix` goes before every mount point read (for tests).
std::optional<int> CgroupCpuLimit(std::string_view mountinfo,
                                  std::string_view cgroups,
                                  const std::string& prefix = {});

}  // namespace quillbox

#endif  // QUILLBOX_PLATFORM_CPUS_H_
