// Byte sources and sinks in memory, so that tests drive the filter's core
// without a process or a descriptor.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "filter/block_filter.h"
#include "filter/byte_io.h"
#include "filter/line_input.h"
#include "filter/line_output.h"
#include "filter/record_loop.h"

namespace quorvale::testing {

// Hands out `bytes` in reads of at most `chunk` bytes, then end of input, or
// the error `fail_with` when it is not 0.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunk = 1 << 20,
                        int fail_with = 0)
      : bytes_(std::move(bytes)), chunk_(chunk), fail_with_(fail_with) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    std::size_t n = std::min({capacity, chunk_, bytes_.size() - at_});
    if (n == 0 && fail_with_ != 0)
      return ReadResult::failed(Status::system_error(fail_with_));
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return ReadResult::bytes(n);
  }

 private:
  std::string bytes_;
  std::size_t chunk_;
  int fail_with_;
  std::size_t at_ = 0;
};

// Collects what is written; refuses with ENOSPC once `room` bytes are taken.
class StringSink final : public ByteSink {
 public:
  explicit StringSink(std::size_t room = std::string::npos) : room_(room) {}

  Status write(const char* data, std::size_t size) override {
    if (size > room_ - bytes.size()) return Status::system_error(ENOSPC);
    bytes.append(data, size);
    ++writes;
    return {};
  }

  std::string bytes;
  int writes = 0;

 private:
  std::size_t room_;
};

// Runs the filter over `input` fed in reads of `chunk` bytes through buffers
// of `block` bytes, and returns what it wrote.
inline std::string filter_text(const std::string& input,
                               std::size_t chunk = 1 << 20,
                               std::size_t block = LineInput::kBlock) {
  StringSource source(input, chunk);
  StringSink sink;
  LineInput in(source, block);
  LineOutput out(sink, block);
  run_filter(in, out);
  return sink.bytes;
}

}  // namespace quorvale::testing
