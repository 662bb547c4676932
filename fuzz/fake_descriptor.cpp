// Replaces the C library's write in the fuzz binary. Calls on any descriptor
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

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  if (fd != quorvale::fuzz::kFakeDescriptor)
    return syscall(SYS_write, fd, data, size);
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
  std::size_t taken = size < allowed ? size : allowed;
  fake.written.append(static_cast<const char*>(data), taken);
  return static_cast<ssize_t>(taken);
}

// A gathered write on the pretend descriptor takes what one write() of its
// first pieces would: a few bytes, interrupted or refused alike.
extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (fd != quorvale::fuzz::kFakeDescriptor)
    return syscall(SYS_writev, fd, pieces, count);
  for (int i = 0; i < count; ++i)
    if (pieces[i].iov_len > 0) return write(fd, pieces[i].iov_base, pieces[i].iov_len);
  return 0;
}
