// A descriptor of this process as the filter's byte source or sink.
#pragma once

#include "filter/byte_io.h"
#include "platform/platform.h"

namespace quorvale {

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
  bool write(const char* data, std::size_t size, int& error) override {
    return platform::write_all(fd_, data, size, error);
  }

 private:
  int fd_;
};

}  // namespace quorvale
