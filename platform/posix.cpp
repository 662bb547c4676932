// POSIX side of the platform layer.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/cpu_quota.h"
#include "platform/platform.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvale::platform {
namespace {

// A write beyond the file-size limit (ulimit -f) would end the process by
// SIGXFSZ, the file cut mid-line and not a word said. Ignored, the write
// fails with EFBIG and is reported like any other failed write. This is set
// before main runs.
struct FileSizeLimitIsAnError {
  FileSizeLimitIsAnError() { std::signal(SIGXFSZ, SIG_IGN); }
};
const FileSizeLimitIsAnError file_size_limit_is_an_error;

}  // namespace

long read_some(int fd, char* buffer, std::size_t capacity, int& error) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, capacity);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool regular_file(int fd, std::uint64_t& size, std::uint64_t& position) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  position = static_cast<std::uint64_t>(at);
  return true;
}

void widen_pipe(int fd, std::size_t size) {
#ifdef F_SETPIPE_SZ
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode))
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
#else
  (void)fd;
  (void)size;
#endif
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

bool input_can_be_waited_for(int) { return true; }

bool wait_for_input(int fd, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(milliseconds);
  for (int left = milliseconds;;) {
    pollfd one{fd, POLLIN, 0};
    int ready = ::poll(&one, 1, left);
    // Data, the end (POLLHUP) or a fault of the descriptor: a read returns
    // at once, and says which.
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
    if (ready == 0) return false;
    auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
  }
}

namespace {

// The whole of the small file at `path` (a cgroup's setting); nothing when
// it cannot be read.
std::optional<std::string> small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > (64 << 10)) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

unsigned usable_processors() {
  unsigned count = 0;
#ifdef __linux__
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    count = static_cast<unsigned>(CPU_COUNT(&cpus));
#endif
  if (count == 0) {
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<unsigned>(online) : 1;
  }
#ifdef __linux__
  // A container or a service may get a share of the processors' time
  // (a CPU quota) rather than a set of them: threads beyond that share only
  // wait for each other, the quota spent.
  if (std::optional<std::string> groups = small_file("/proc/self/cgroup")) {
    unsigned quota = processors_in_quota(*groups, small_file);
    if (quota > 0 && quota < count) count = quota;
  }
#endif
  return count;
}

namespace {

// Cut at its own size, the file on `fd` drops the blocks beyond its end.
// (Safe in a signal handler.)
void cut_at_own_size(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  while (::ftruncate(fd, info.st_size) != 0 && errno == EINTR) {
  }
}

// A run stopped by a signal while room is reserved gives the room beyond
// what it wrote back before it ends as the signal ends it: else the file
// would hold the room on the disk until it is deleted. The signals that
// end a run at a user's or a service manager's word: Ctrl-C, a kill, a
// terminal that went away. One that the process was started with ignored
// stays ignored.
constexpr int kStoppingSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct RoomGuard {
  int file = -1;     // the output with the room, opened anew
  int nowhere = -1;  // /dev/null
  struct sigaction before[3];
  bool set[3] = {};
};
RoomGuard room_guard;

extern "C" void give_room_back_and_stop(int signal) {
  // Writes still to come go nowhere, so that none lands beyond the cut.
  if (room_guard.nowhere >= 0) ::dup2(room_guard.nowhere, 1);
  cut_at_own_size(room_guard.file);
  // The handler was reset on entry: the signal now ends the process.
  ::raise(signal);
}

void guard_room(int fd) {
  if (fd != 1) return;
  room_guard.file = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  room_guard.nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (room_guard.file < 0) return;
  for (int i = 0; i < 3; ++i) {
    struct sigaction now;
    if (::sigaction(kStoppingSignals[i], nullptr, &now) != 0 ||
        now.sa_handler == SIG_IGN)
      continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = give_room_back_and_stop;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    room_guard.set[i] =
        ::sigaction(kStoppingSignals[i], &action, &room_guard.before[i]) == 0;
  }
}

void unguard_room() {
  for (int i = 0; i < 3; ++i) {
    if (room_guard.set[i])
      ::sigaction(kStoppingSignals[i], &room_guard.before[i], nullptr);
    room_guard.set[i] = false;
  }
  for (int* fd : {&room_guard.file, &room_guard.nowhere}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace

bool reserve_room(int fd, std::uint64_t size) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  struct stat info;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0 || ::fstat(fd, &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size != 0 || size == 0)
    return false;
  guard_room(fd);
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0)
    return true;
  unguard_room();
  return false;
#else
  (void)fd;
  (void)size;
  return false;
#endif
}

bool reserve_more_room(int fd, std::uint64_t from, std::uint64_t size) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                     static_cast<off_t>(size)) == 0;
#else
  (void)fd;
  (void)from;
  (void)size;
  return false;
#endif
}

void release_unused_room(int fd) {
  cut_at_own_size(fd);
  unguard_room();
}

#ifdef __GLIBC__
namespace {

// True when the address space or the data the process may map is limited
// (ulimit -v, ulimit -d).
bool memory_is_limited() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      return true;
  }
  return false;
}

}  // namespace
#endif

void prepare_threads(std::size_t stack_size) {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, 1);
  // glibc raises the size from which it maps a block to that of each mapped
  // block given back, up to 32 MiB: the buffers would soon lie in the heap,
  // where the ones given back leave holes that a grown buffer does not fit
  // in. Under a limit on the memory the process may map, a fixed size keeps
  // them mapped. Without one the heap is kept: a block mapped anew costs its
  // pages afresh, and a file of long lines took twice the time.
  if (memory_is_limited()) mallopt(M_MMAP_THRESHOLD, 128 << 10);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, stack_size) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
#else
  (void)stack_size;
#endif
}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {  // a device that takes nothing would loop here for ever
      error = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    words.emplace_back(argv[i]);
  return words;
}

bool write_all_pieces(int fd, const std::string_view* pieces,
                      std::size_t count, int& error) {
  // Up to this many pieces a call (the system allows at least 16).
  constexpr std::size_t kBatch = 64;
  iovec batch[kBatch];
  std::size_t skip = 0;  // bytes of pieces[0] written already
  while (count > 0) {
    std::size_t n = 0;
    for (; n < count && n < kBatch; ++n) {
      std::size_t from = n == 0 ? skip : 0;
      batch[n].iov_base = const_cast<char*>(pieces[n].data() + from);
      batch[n].iov_len = pieces[n].size() - from;
    }
    ssize_t done = ::writev(fd, batch, static_cast<int>(n));
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += batch[i].iov_len;
    if (done == 0 && total > 0) {  // as in write_all
      error = EIO;
      return false;
    }
    // Past the pieces written whole; into the one written in part.
    std::size_t left = static_cast<std::size_t>(done);
    while (count > 0 && left >= pieces[0].size() - skip) {
      left -= pieces[0].size() - skip;
      skip = 0;
      ++pieces;
      --count;
    }
    skip += left;
  }
  return true;
}

namespace {

// Opens `path` with `flags`, again when a signal interrupts the open; -1
// with the system's error code in `error` on failure.
int open_path(const char* path, int flags, int& error) {
  for (;;) {
    int fd = ::open(path, flags | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

// `fd`, opened for reading, unless it is a directory: that is closed and
// refused with EISDIR.
int no_directory(int fd, int& error) {
  struct stat info;
  bool known = ::fstat(fd, &info) == 0;
  if (known && !S_ISDIR(info.st_mode)) return fd;
  error = known ? EISDIR : errno;
  ::close(fd);
  return -1;
}

}  // namespace

int open_for_reading(const char* path, PathOrigin, int& error) {
  int fd = open_path(path, O_RDONLY, error);
  return fd < 0 ? -1 : no_directory(fd, error);
}

int open_for_reading_at_once(const char* path, PathOrigin, int& error) {
  int fd = open_path(path, O_RDONLY | O_NONBLOCK, error);
  if (fd < 0) return -1;
  // Reads wait for data as on any other descriptor.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  return no_directory(fd, error);
}

int open_for_appending(const char* path, PathOrigin, int& error) {
  return open_path(path, O_WRONLY | O_APPEND | O_CREAT, error);
}

int open_for_writing(const char* path, PathOrigin, int& error) {
  return open_path(path, O_WRONLY | O_CREAT, error);
}

bool duplicate_onto(int fd, int target, int& error) {
  for (;;) {
    if (::dup2(fd, target) >= 0) return true;
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

void close_descriptor(int fd) { ::close(fd); }

bool close_checked(int fd, int& error) {
  // After an interrupted close the descriptor is gone all the same.
  if (::close(fd) == 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

namespace {

FileIdentity identity_of(const struct stat& info) {
  FileIdentity identity;
  if (S_ISREG(info.st_mode)) {
    identity.kind = FileIdentity::Kind::kRegular;
  } else if (S_ISFIFO(info.st_mode)) {
    identity.kind = FileIdentity::Kind::kPipe;
  } else {
    return identity;
  }
  identity.device = static_cast<unsigned long long>(info.st_dev);
  identity.index = static_cast<unsigned long long>(info.st_ino);
  return identity;
}

}  // namespace

FileIdentity identify(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return FileIdentity();
  return identity_of(info);
}

FileIdentity identify_path(const char* path) {
  struct stat info;
  if (::stat(path, &info) != 0) return FileIdentity();
  return identity_of(info);
}

bool empty_file(int fd, int& error) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    error = errno;
    return false;
  }
  // An empty file is left alone: a file system may treat a truncated file
  // specially (ext4 writes it out when it is closed).
  if (!S_ISREG(info.st_mode) || info.st_size == 0) return true;
  for (;;) {
    if (::ftruncate(fd, 0) == 0) return true;
    if (errno != EINTR) {
      error = errno;
      return false;
    }
  }
}

std::string current_directory() {
  std::string path(256, '\0');
  for (;;) {
    if (::getcwd(path.data(), path.size()) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return path;
    }
    if (errno != ERANGE || path.size() >= (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
}

std::size_t shown_length(std::string_view directory) {
  return directory.size();
}

bool write_prompt(std::string_view text, int& error) {
  return write_all(1, text.data(), text.size(), error);
}

bool write_message(int fd, std::string_view text, int& error) {
  return write_all(fd, text.data(), text.size(), error);
}

// A terminal hands over the bytes typed; they are read as bytes.
bool console_lines_in_unicode() { return false; }

bool read_console_line(std::string& line) {
  line.clear();
  return false;
}

// A terminal window stays open after the program ends.
bool console_of_its_own() { return false; }

void show_and_wait_for_enter(std::string_view) {}

std::string error_text(int error) { return std::strerror(error); }

void end_process(int status) { std::_Exit(status); }

}  // namespace quorvale::platform
