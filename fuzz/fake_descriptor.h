// A pretend descriptor for the fuzzer: writes to it go through the real
// platform layer into memory, taking only a few bytes a call,
// now and then interrupted, and refused with ENOSPC once a limit is reached.
#pragma once

#include <cstddef>
#include <string>

namespace quorvale::fuzz {

inline constexpr int kFakeDescriptor = 1017;

struct FakeDescriptor {
  std::string written;
  std::size_t most_per_call = 1;  // a short write takes at most this many
  unsigned interrupt_every = 0;   // every n-th call fails with EINTR; 0: never
  std::size_t room = std::string::npos;  // ENOSPC once this much is written
  unsigned calls = 0;
};

// The state behind kFakeDescriptor; reset it before each use.
FakeDescriptor& fake_descriptor();

}  // namespace quorvale::fuzz
