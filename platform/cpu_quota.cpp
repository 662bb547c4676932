#include "platform/cpu_quota.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace quorvale::platform {
namespace {

// Where each kind of hierarchy is mounted: the unified one alone or beside
// the others (/unified), the cpu controller alone or with cpuacct.
constexpr std::string_view kUnifiedRoots[] = {"/sys/fs/cgroup",
                                              "/sys/fs/cgroup/unified"};
constexpr std::string_view kCpuRoots[] = {"/sys/fs/cgroup/cpu",
                                          "/sys/fs/cgroup/cpu,cpuacct",
                                          "/sys/fs/cgroup/cpuacct,cpu"};

// The whole of `text`, spaces and line ends around it aside, as a number.
std::optional<std::int64_t> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() ||
      text.empty())
    return std::nullopt;
  return value;
}

// Processors for `quota` microseconds in each `period`, rounded up; 0 for
// none or a text that makes no sense.
unsigned processors(std::optional<std::int64_t> quota,
                    std::optional<std::int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return 0;
  std::int64_t count = (*quota + *period - 1) / *period;
  return count > 4096 ? 4096 : static_cast<unsigned>(count);
}

// The quota of a cpu.max text: "max PERIOD" (none) or "QUOTA PERIOD".
unsigned unified_quota(std::string_view text) {
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  return processors(number(text.substr(0, space)),
                    number(text.substr(space + 1)));
}

// The smaller of two processor counts, 0 standing for no limit.
unsigned tighter(unsigned a, unsigned b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

// The groups from `path` ("/a/b") up to the root: "/a/b", "/a", "".
std::vector<std::string> groups_up_from(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> groups;
  for (;;) {
    groups.emplace_back(path);
    if (path.empty()) return groups;
    std::size_t slash = path.rfind('/');
    path = path.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
}

// True when the comma-separated `controllers` name "cpu".
bool has_cpu(std::string_view controllers) {
  while (!controllers.empty()) {
    std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "cpu") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

unsigned processors_in_quota(std::string_view own_groups,
                             const ReadFile& read) {
  unsigned limit = 0;
  while (!own_groups.empty()) {
    std::size_t end = own_groups.find('\n');
    std::string_view line = own_groups.substr(0, end);
    own_groups.remove_prefix(end == std::string_view::npos ? own_groups.size()
                                                           : end + 1);
    std::size_t first = line.find(':');
    std::size_t second = first == std::string_view::npos
                             ? std::string_view::npos
                             : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    bool unified = id == "0" && controllers.empty();
    if (!unified && !has_cpu(controllers)) continue;
    for (const std::string& group : groups_up_from(path)) {
      if (unified) {
        for (std::string_view root : kUnifiedRoots) {
          if (std::optional<std::string> text =
                  read(std::string(root) + group + "/cpu.max"))
            limit = tighter(limit, unified_quota(*text));
        }
      } else {
        for (std::string_view root : kCpuRoots) {
          std::string at = std::string(root) + group;
          std::optional<std::string> quota = read(at + "/cpu.cfs_quota_us");
          if (!quota) continue;
          std::optional<std::string> period = read(at + "/cpu.cfs_period_us");
          limit = tighter(limit, processors(number(*quota),
                                            period ? number(*period)
                                                   : std::nullopt));
        }
      }
    }
  }
  return limit;
}

}  // namespace quorvale::platform
