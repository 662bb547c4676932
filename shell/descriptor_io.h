// A descriptor of this process as the filter's byte source or sink.
#pragma once

#include <algorithm>
#include <cstdint>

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
    written(size);
    return {};
  }
  Status write_pieces(const std::string_view* pieces,
                      std::size_t count) override {
    int error = 0;
    if (!platform::write_all_pieces(fd_, pieces, count, error))
      return Status::system_error(error);
    if (planned_ > reserved_) {
      std::size_t size = 0;
      for (std::size_t i = 0; i < count; ++i) size += pieces[i].size();
      written(size);
    }
    return {};
  }

  // The file has room for its first `reserved` bytes, and is to get room
  // for `planned` in all, `step` bytes ahead of the writes at most: a run
  // that is killed keeps no more room than a step beyond what it wrote.
  void reserve_ahead(std::uint64_t reserved, std::uint64_t planned,
                     std::uint64_t step) {
    written_ = 0;
    reserved_ = reserved;
    planned_ = planned;
    step_ = step;
  }

 private:
  void written(std::uint64_t size) {
    written_ += size;
    if (planned_ <= reserved_ || written_ + step_ / 2 <= reserved_) return;
    std::uint64_t to = std::min(planned_, written_ + step_);
    if (to > reserved_ &&
        platform::reserve_more_room(fd_, reserved_, to - reserved_)) {
      reserved_ = to;
    } else {
      planned_ = reserved_;  // no more room asked for
    }
  }

  int fd_;
  std::uint64_t written_ = 0, reserved_ = 0, planned_ = 0, step_ = 0;
};

}  // namespace quorvale
