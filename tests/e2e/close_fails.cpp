// Loaded into the binary under test (LD_PRELOAD): closing standard output
// fails with EIO, as on a file system that writes the data only then.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern "C" int close(int fd) {
  long result = syscall(SYS_close, fd);
  if (fd == 1 && result == 0) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(result);
}
