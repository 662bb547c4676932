// Replaces the C library's writev in the fuzz binary. Calls on any descriptor
// but the pretend one go straight to the system.
#include "fuzz/fake_descriptor.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace quorvale::fuzz {

FakeDescriptor& fake_descriptor() {
  static FakeDescriptor state;
  return state;
}

}  // namespace quorvale::fuzz

extern "C" ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (fd != quorvale::fuzz::kFakeDescriptor)
    return syscall(SYS_writev, fd, parts, count);
  quorvale::fuzz::FakeDescriptor& fake = quorvale::fuzz::fake_descriptor();
  ++fake.calls;
  if (fake.interrupt_every != 0 && fake.calls % fake.interrupt_every == 0) {
    errno = EINTR;
    return -1;
  }
  if (fake.written.size() >= fake.room) {
    errno = ENOSPC;
    return -1;
  }
  std::size_t allowed = fake.most_per_call;
  if (fake.room - fake.written.size() < allowed)
    allowed = fake.room - fake.written.size();
  std::size_t taken = 0;
  for (int i = 0; i < count && taken < allowed; ++i) {
    std::size_t n = parts[i].iov_len;
    if (n > allowed - taken) n = allowed - taken;
    fake.written.append(static_cast<const char*>(parts[i].iov_base), n);
    taken += n;
  }
  return static_cast<ssize_t>(taken);
}
