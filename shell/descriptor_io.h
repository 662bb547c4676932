// A descriptor of this process as the filter's byte source or sink.
#pragma once

#include "filter/byte_io.h"
#include "platform/platform.h"

namespace quorvale {

class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    // The output made so far goes out before the program waits for input.
    if (before_waiting_ != nullptr && !platform::wait_for_input(fd_, 0))
      before_waiting_->before_waiting();
    int error = 0;
    long got = platform::read_some(fd_, buffer, capacity, error);
    if (got < 0) return ReadResult::failed(Status::system_error(error));
    return ReadResult::bytes(static_cast<std::size_t>(got));
  }
  void call_before_waiting(BeforeWaiting* hook) override {
    before_waiting_ = hook;
  }

 private:
  int fd_;
  BeforeWaiting* before_waiting_ = nullptr;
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
  Status write_pieces(const std::string_view* pieces,
                      std::size_t count) override {
    int error = 0;
    if (!platform::write_all_pieces(fd_, pieces, count, error))
      return Status::system_error(error);
    return {};
  }

 private:
  int fd_;
};

}  // namespace quorvale
