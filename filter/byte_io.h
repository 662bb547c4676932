// Where the filter's bytes come from and go to. The process reads and writes
// descriptors (the shell supplies those); tests and fuzzers plug in memory.
#pragma once

#include <cstddef>

namespace quorvale {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // count read, 0 at end, -1 with the system's error code in `error`
  virtual long read(char* buffer, std::size_t capacity, int& error) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // writes all `size` bytes; false with the system's error code in `error`
  virtual bool write(const char* data, std::size_t size, int& error) = 0;
};

}  // namespace quorvale
