// Preloaded into the binary by a test (LD_PRELOAD): dup2 onto the descriptor
// that QUORVALE_FAIL_DUP2_ONTO names fails with EBADF; every other call goes
// to the C library. Descriptor calls that refuse are otherwise hard to meet.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

extern "C" int dup2(int fd, int target) {
  const char* onto = std::getenv("QUORVALE_FAIL_DUP2_ONTO");
  if (onto != nullptr && std::atoi(onto) == target) {
    errno = EBADF;
    return -1;
  }
  using Dup2 = int (*)(int, int);
  static Dup2 real = reinterpret_cast<Dup2>(dlsym(RTLD_NEXT, "dup2"));
  return real(fd, target);
}
