// Windows side of the platform layer, on the C runtime's descriptor calls.
// Every descriptor is kept in binary mode and the program does its own text
// mode: input lines already lose the carriage return before their line feed,
// and here each line feed written becomes "\r\n".
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace quorvale::platform {
namespace {

// The runtime opens the standard streams in text mode, which would turn
// "\r\n" into "\n" on input, stop at a Ctrl-Z and add a second carriage
// return to ours on output. They are switched to binary before main runs.
struct BinaryStandardStreams {
  BinaryStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  }
};
const BinaryStandardStreams binary_standard_streams;

// Writes `size` bytes at `data` to `fd`, going on after short writes.
// Returns false with the error code in `error` when a write is refused.
bool write_whole(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    unsigned int chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    int n = _write(fd, data, chunk);
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) {  // a full disk may take nothing without saying why
      error = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

long read_some(int fd, char* buffer, std::size_t capacity, int& error) {
  unsigned int chunk =
      capacity > INT_MAX ? INT_MAX : static_cast<unsigned>(capacity);
  for (;;) {
    int n = _read(fd, buffer, chunk);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool write_all(int fd, const Piece* pieces, std::size_t count, int& error) {
  // The pieces are gathered into one block with the line ends widened, so a
  // block of lines still costs one system call.
  constexpr std::size_t kBlock = 256 * 1024;
  static char block[kBlock];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char* at = pieces[i].data;
    const char* end = at + pieces[i].size;
    while (at < end) {
      // Room for at least one byte and a "\r\n" is made before a run is
      // copied.
      if (kBlock - used < 3) {
        if (!write_whole(fd, block, used, error)) return false;
        used = 0;
      }
      std::size_t room = kBlock - used - 2;
      std::size_t left = static_cast<std::size_t>(end - at);
      std::size_t span = left < room ? left : room;
      auto* feed = static_cast<const char*>(std::memchr(at, '\n', span));
      std::size_t run =
          feed != nullptr ? static_cast<std::size_t>(feed - at) : span;
      std::memcpy(block + used, at, run);
      used += run;
      at += run;
      if (feed != nullptr) {
        block[used++] = '\r';
        block[used++] = '\n';
        ++at;
      }
    }
  }
  return write_whole(fd, block, used, error);
}

int open_for_reading(const char* path) {
  int fd = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  struct _stat64 info;
  if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) == _S_IFDIR) {
    _close(fd);
    return -1;
  }
  return fd;
}

int open_for_appending(const char* path) {
  return _open(path,
               _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
}

int create_for_writing(const char* path) {
  // Without _S_IWRITE the new file would be read-only.
  int fd = _creat(path, _S_IREAD | _S_IWRITE);
  if (fd >= 0) _setmode(fd, _O_BINARY);
  return fd;
}

bool duplicate_onto(int fd, int target) { return _dup2(fd, target) == 0; }

void close_descriptor(int fd) { _close(fd); }

std::string current_directory() {
  std::string path(256, '\0');
  for (;;) {
    if (_getcwd(path.data(), static_cast<int>(path.size())) != nullptr) {
      path.resize(std::strlen(path.c_str()));
      return path;
    }
    if (errno != ERANGE || path.size() >= (1u << 20)) return std::string();
    path.resize(path.size() * 2);
  }
}

std::string error_text(int error) { return std::strerror(error); }

void end_process(int status) { std::_Exit(status); }

}  // namespace quorvale::platform
