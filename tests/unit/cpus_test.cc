/*
 * Checks how many processors may be used, as limited by a control group's quota and by processor
 * affinity. The quota cases pass mount and cgroup texts to CgroupCpuLimit with a temporary
 * directory as the root, so the machine's own groups play no part. The affinity case runs in a
 * child, so that the narrowed mask does not stay with the tests that follow.
 */
#include "platform/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/parallel.h"
#include "support/process_run.h"
#include "support/temp_dir.h"

namespace quillbox {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// A cgroup tree under a temporary directory: the mounts as mountinfo gives
// them, and the quota files.
class CgroupTree {
 public:
  void Write(const std::string& path, const std::string& text) {
    // The paths start with a slash, so they are appended as strings: joining them with the path
    // operator / would drop the temporary directory.
    std::filesystem::create_directories(
        std::filesystem::path(dir_.path() + path).parent_path());
    WriteFileBytes(dir_.path() + path, text);
  }
  std::optional<int> Limit(const std::string& mountinfo,
                           const std::string& cgroups) {
    return CgroupCpuLimit(mountinfo, cgroups, dir_.path());
  }

 private:
  TempDir dir_;
};

// cpu and cpuset have separate mounts, so the limit must come from the cgroup line that names cpu,
// /job/step, and not from the cpuset line.
constexpr const char* kV1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup "
    "rw,cpu,cpuacct\n"
    "39 36 0:35 / /sys/fs/cgroup/cpuset rw - cgroup cgroup rw,cpuset\n";
constexpr const char* kV2Mounts =
    "30 1 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";

TEST(CpusTest, CgroupQuotaRoundsUpAndTheTightestAncestorHolds) {
  struct Case {
    const char* name;
    const char* mounts;
    const char* cgroups;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<int> limit;
  };
  const std::string v1 = "/sys/fs/cgroup/cpu,cpuacct";
  // The limit is quota over period, rounded up: 150000 / 100000 gives 2 and 25000 / 100000 gives
  // 1. A quota of -1 or "max" sets none, so a parent's limit of 1 holds for a child with "max". In
  // the container case the mount's root is the process's own group, so its file lies directly at
  // the mount point.
  const Case cases[] = {
      {"v1, one and a half CPUs",
       kV1Mounts,
       "5:cpuset:/\n4:cpu,cpuacct:/job/step\n",
       {{v1 + "/job/step/cpu.cfs_quota_us", "150000\n"},
        {v1 + "/job/step/cpu.cfs_period_us", "100000\n"},
        {v1 + "/cpu.cfs_quota_us", "-1\n"},
        {v1 + "/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, no quota",
       kV1Mounts,
       "4:cpu,cpuacct:/\n",
       {{v1 + "/cpu.cfs_quota_us", "-1\n"},
        {v1 + "/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"v2, the parent's quota is tighter",
       kV2Mounts,
       "0::/ci/job\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "100000 100000\n"},
        {"/sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"}},
       1},
      {"v2, a quarter of a CPU is one",
       kV2Mounts,
       "0::/ci\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "25000 100000\n"}},
       1},
      {"v2, none set",
       kV2Mounts,
       "0::/ci\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 in a container: the mount is the process's own cgroup",
       "30 1 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/docker/abc\n",
       {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}},
       2},
      {"no cgroup file system", "", "0::/\n", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps quota files from reaching the next.
    CgroupTree tree;
    for (const auto& [path, text] : c.files) tree.Write(path, text);
    EXPECT_EQ(tree.Limit(c.mounts, c.cgroups), c.limit);
  }
}

TEST(CpusTest, OneAllowedProcessorMeansOneThread) {
  // The child reports by the string it returns, where empty means success, and the parent does the
  // asserting.
  std::optional<std::string> failure = testing::InChild([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
      return std::string("no affinity\n");
    }
    if (UsableCpus() != 1) return std::string("more than one CPU\n");
    if (MakeScratch(100, 0).size() != 1) return std::string("a pool\n");
    return std::string();
  });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, "");
}

}  // namespace
}  // namespace quillbox
