// POSIX side of the platform layer. Line ends need no translation here: a line
// feed is the line end.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace quorvale::platform {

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

bool write_all(int fd, const Piece* pieces, std::size_t count, int& error) {
  // writev takes at most IOV_MAX parts a call; the caller's pieces are copied
  // into a window of parts that is advanced as the system takes bytes.
  constexpr std::size_t kWindow = 1024;
  iovec parts[kWindow];
  std::size_t next = 0;   // first piece not yet in the window
  std::size_t used = 0;   // parts in the window
  std::size_t first = 0;  // first unfinished part
  for (;;) {
    if (first == used) {
      used = first = 0;
      while (next < count && used < kWindow) {
        if (pieces[next].size != 0)
          parts[used++] = {const_cast<char*>(pieces[next].data),
                           pieces[next].size};
        ++next;
      }
      if (used == 0) return true;
    }
    ssize_t n = ::writev(fd, parts + first, static_cast<int>(used - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (n == 0) {  // a device that takes nothing would loop here for ever
      error = EIO;
      return false;
    }
    auto done = static_cast<std::size_t>(n);
    while (first < used && done >= parts[first].iov_len) {
      done -= parts[first].iov_len;
      ++first;
    }
    if (first < used) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
}

int open_for_reading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int open_for_appending(const char* path) {
  return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

int create_for_writing(const char* path) {
  return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool duplicate_onto(int fd, int target) {
  for (;;) {
    if (::dup2(fd, target) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

void close_descriptor(int fd) { ::close(fd); }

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
  Piece piece{text.data(), text.size()};
  return write_all(1, &piece, 1, error);
}

std::string error_text(int error) { return std::strerror(error); }

void end_process(int status) { std::_Exit(status); }

}  // namespace quorvale::platform
