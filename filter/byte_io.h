// Where the filter's bytes come from and go to. The process reads and writes
// descriptors (the shell supplies those); tests and fuzzers plug in memory.
#pragma once

#include <cstddef>

#include "filter/status.h"

namespace quorvale {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `capacity` bytes into `buffer`: the count read, the end of
  // the input, or the failure with the system's error code.
  virtual ReadResult read(char* buffer, std::size_t capacity) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; a failure carries the system's error code.
  virtual Status write(const char* data, std::size_t size) = 0;
};

}  // namespace quorvale
