// The processors a cgroup's CPU quota allows, from the texts of its files.
#include "platform/cpu_quota.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorvale::platform {
namespace {

// One row of the table: the texts a process would find about its cgroups, and the processor count
// that must come out of them. The rows hold everything the calculation is given, so the result
// doesn't depend on the quota of the machine running the tests.
struct QuotaCase {
  const char* name;
  const char* own_groups;  // /proc/self/cgroup
  // Keyed by absolute path. A path left out stands for a file that can't be read, so a row lists
  // just the files its layout has.
  std::map<std::string, std::string> files;
  // Quota divided by period, rounded up: 150000 over 100000 gives 2, and 1000 over 100000 gives 1.
  // 0 means no limit was found, as with "max", a v1 quota of -1, a zero period or unreadable
  // numbers.
  unsigned processors;
};

// Where a group and its parent both carry a quota, the smaller count wins: 400000 in /a/b allows
// 4, 200000 in /a allows 2, so 2 is expected.
TEST(CpuQuota, FromTheTextsOfTheGroupsFiles) {
  const QuotaCase cases[] = {
      {"no cgroup at all", "", {}, 0},
      {"unified, max", "0::/user.slice\n",
       {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}}, 0},
      {"unified, one processor", "0::/ci\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "100000 100000\n"}}, 1},
      {"unified, 1.5 rounded up", "0::/ci\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "150000 100000\n"}}, 2},
      {"unified, a tiny share is one", "0::/ci\n",
       {{"/sys/fs/cgroup/ci/cpu.max", "1000 100000\n"}}, 1},
      {"unified, the group above is tighter", "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"},
        {"/sys/fs/cgroup/a/cpu.max", "200000 100000\n"}},
       2},
      {"unified, a container's own group is the root", "0::/\n",
       {{"/sys/fs/cgroup/cpu.max", "300000 100000\n"}}, 3},
      {"unified beside v1 (hybrid)", "0::/x\n",
       {{"/sys/fs/cgroup/unified/x/cpu.max", "250000 100000\n"}}, 3},
      {"v1, no quota", "4:cpu,cpuacct:/user.slice\n0::/user.slice\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/user.slice/cpu.cfs_period_us",
         "100000\n"}},
       0},
      {"v1, two processors", "2:cpuacct:/\n1:cpu:/q2\n0::/\n",
       {{"/sys/fs/cgroup/cpu/q2/cpu.cfs_quota_us", "200000\n"},
        {"/sys/fs/cgroup/cpu/q2/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1, a period of its own", "3:cpu,cpuacct:/docker/abc\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "75000"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "50000"}},
       2},
      {"v1, a container that sees its group at the root",
       "3:cpu,cpuacct:/docker/abc\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1, the cpu line is another controller's", "5:cpuset:/q\n",
       {{"/sys/fs/cgroup/cpu/q/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/q/cpu.cfs_period_us", "100000\n"}},
       0},
      {"nonsense texts are no quota", "0::/a\n1:cpu:/a\n",
       {{"/sys/fs/cgroup/a/cpu.max", "lots\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "12x\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a zero period is no quota", "0::/a\n",
       {{"/sys/fs/cgroup/a/cpu.max", "100000 0\n"}}, 0},
  };
  for (const QuotaCase& c : cases) {
    // Captures the row by reference, which holds because the reader is used only within this pass
    // of the loop.
    ReadFile read = [&](const std::string& path) -> std::optional<std::string> {
      auto found = c.files.find(path);
      // A missing file is an answer, not a failure: in the hybrid row only the path under unified/
      // exists.
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    // EXPECT lets the later rows run after a mismatch, and the name tells which row failed.
    EXPECT_EQ(processors_in_quota(c.own_groups, read), c.processors) << c.name;
  }
}

}  // namespace
}  // namespace quorvale::platform
