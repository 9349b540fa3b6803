// Processors from sched_getaffinity, and CPU quotas from the cgroup file
// systems, both version 1 (cpu.cfs_quota_us) and version 2 (cpu.max).
#include "platform/cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace quillbox {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t cut = text.find(at);
    parts.push_back(text.substr(0, cut));
    if (cut == std::string_view::npos) return parts;
    text.remove_prefix(cut + 1);
  }
}

bool HasWord(std::string_view list, std::string_view word) {
  std::vector<std::string_view> words = Split(list, ',');
  return std::find(words.begin(), words.end(), word) != words.end();
}

// One directory's quota in processors; nothing where it sets none.
std::optional<int> QuotaIn(const std::string& dir, bool v2) {
  int64_t quota = -1, period = 0;
  if (v2) {
    std::istringstream max(ReadText(dir + "/cpu.max"));
    std::string first;
    if (!(max >> first) || first == "max") return std::nullopt;
    quota = std::atoll(first.c_str());
    max >> period;
  } else {
    quota = std::atoll(ReadText(dir + "/cpu.cfs_quota_us").c_str());
    period = std::atoll(ReadText(dir + "/cpu.cfs_period_us").c_str());
  }
  if (quota <= 0 || period <= 0) return std::nullopt;
  return static_cast<int>(std::max<int64_t>(1, (quota + period - 1) / period));
}

struct Hierarchy {
  std::string root;         // the part of the hierarchy mounted
  std::string mount_point;  // where
};

// The processors the affinity allows; the set grows until it holds every
// processor the kernel knows.
int AffinityCpus() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 0;
    size_t bytes = CPU_ALLOC_SIZE(size);
    int result = sched_getaffinity(0, bytes, set);
    int error = errno;
    int cpus = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (result == 0 || error != EINVAL) return cpus;
  }
  return 0;
}

}  // namespace

std::optional<int> CgroupCpuLimit(std::string_view mountinfo,
                                  std::string_view cgroups,
                                  const std::string& prefix) {
  std::optional<Hierarchy> v1, v2;
  for (std::string_view line : Split(mountinfo, '\n')) {
    // id parent dev root mount-point options [optional...] - type source super
    size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    std::vector<std::string_view> fields = Split(line.substr(0, dash), ' ');
    std::vector<std::string_view> tail = Split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    Hierarchy found{std::string(fields[3]), prefix + std::string(fields[4])};
    if (tail[0] == "cgroup2" && !v2) v2 = found;
    if (tail[0] == "cgroup" && HasWord(tail[2], "cpu") && !v1) v1 = found;
  }
  std::optional<int> limit;
  for (std::string_view line : Split(cgroups, '\n')) {
    // id:controllers:path
    std::vector<std::string_view> fields = Split(line, ':');
    if (fields.size() != 3) continue;
    bool is_v2 = fields[0] == "0" && fields[1].empty();
    const std::optional<Hierarchy>& hierarchy = is_v2 ? v2 : v1;
    if (!hierarchy || (!is_v2 && !HasWord(fields[1], "cpu"))) continue;
    std::string path(fields[2]);
    // Seen from inside a namespace or a bind mount, the path may start with
    // the mounted part, or lie outside it: then the mount point is ours.
    if (hierarchy->root != "/" && path.starts_with(hierarchy->root)) {
      path.erase(0, hierarchy->root.size());
    } else if (hierarchy->root != "/") {
      path.clear();
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
      if (std::optional<int> quota =
              QuotaIn(hierarchy->mount_point + path, is_v2)) {
        limit = std::min(limit.value_or(*quota), *quota);
      }
      if (path.empty()) break;
      path.erase(path.rfind('/'));
    }
  }
  return limit;
}

int UsableCpus() {
  int cpus = AffinityCpus();
  if (cpus < 1) cpus = 1;
  std::optional<int> limit = CgroupCpuLimit(ReadText("/proc/self/mountinfo"),
                                            ReadText("/proc/self/cgroup"));
  return std::clamp(limit.value_or(cpus), 1, cpus);
}

}  // namespace quillbox
