// A descriptor of this process as the filter's byte source or sink.
#pragma once

#include "filter/byte_io.h"
#include "platform/platform.h"

namespace quorvale {

class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    int error = 0;
    long got = platform::read_some(fd_, buffer, capacity, error);
    if (got < 0) return ReadResult::failed(Status::system_error(error));
    return ReadResult::bytes(static_cast<std::size_t>(got));
  }

 private:
  int fd_;
};

class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  Status write(const char* data, std::size_t size) override {
    int error = 0;
    if (!platform::write_all(fd_, data, size, error))
      return Status::system_error(error);
    return {};
  }

 private:
  int fd_;
};

}  // namespace quorvale
