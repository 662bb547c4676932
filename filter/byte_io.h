// Where the filter's bytes come from and go to. The process reads and writes
// descriptors; tests and fuzzers plug in memory.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace quorvale {

using platform::Piece;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `capacity` bytes. Returns the count, 0 at end of input, or -1
  // with the system's error code in `error`.
  virtual long read(char* buffer, std::size_t capacity, int& error) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the pieces whole and in order. Returns false with the system's
  // error code in `error` when they cannot be written.
  virtual bool write(const Piece* pieces, std::size_t count, int& error) = 0;
};

// A descriptor of this process as a source or a sink.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  long read(char* buffer, std::size_t capacity, int& error) override {
    return platform::read_some(fd_, buffer, capacity, error);
  }

 private:
  int fd_;
};

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(const Piece* pieces, std::size_t count, int& error) override {
    return platform::write_all(fd_, pieces, count, error);
  }

 private:
  int fd_;
};

}  // namespace quorvale
