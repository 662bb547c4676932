// The share of the processors that a Linux control group (cgroup) allows the
// process, read from the texts of the group's files. Pure: the caller reads
// the files, so that tests hand in the texts of any machine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::platform {

// Reads the file at `path` whole; nothing when it cannot be read.
using ReadFile = std::function<std::optional<std::string>(const std::string&)>;

// How many processors the CPU quota of the process's cgroups allows it,
// rounded up (a quota of 1.5 processors is 2), the smallest over its own
// group and the groups above it; 0 when no quota limits it.
// `own_groups` is the text of /proc/self/cgroup ("id:controllers:path"
// lines); the quota is in cpu.max ("max" or "QUOTA PERIOD") under
// /sys/fs/cgroup for the unified hierarchy (id 0), or in cpu.cfs_quota_us
// (-1 for none) and cpu.cfs_period_us of the hierarchy that has the cpu
// controller, each read through `read`. A group whose files are not there
// (a container sees its own group as the root) is skipped.
unsigned processors_in_quota(std::string_view own_groups, const ReadFile& read);

}  // namespace quorvale::platform
