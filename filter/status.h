// How an operation on the filter's byte sources and sinks ended: ok, or
// failed, with the system's error code. A small value, returned instead of a
// bool with an error code beside it; it is turned into text only at the edge
// of the program.
#pragma once

#include <cerrno>
#include <cstddef>

namespace quorvale {

class Status {
 public:
  enum class Kind : unsigned char {
    kOk,
    kSystemError,  // the system refused, with the code it gave
    kOutOfMemory,  // the process could not have the memory it needed
  };

  // Ok.
  Status() = default;

  // A failure the system reported with the error code `code` (not 0).
  static Status system_error(int code) { return {Kind::kSystemError, code}; }
  // Memory ran out; its code is the system's ENOMEM.
  static Status out_of_memory() { return {Kind::kOutOfMemory, ENOMEM}; }

  bool ok() const { return kind_ == Kind::kOk; }
  Kind kind() const { return kind_; }
  // The system's error code; 0 when ok.
  int code() const { return code_; }

 private:
  Status(Kind kind, int code) : kind_(kind), code_(code) {}

  Kind kind_ = Kind::kOk;
  int code_ = 0;
};

// What one read gave: `count` bytes (more than 0), the end of the input
// (no bytes, status ok), or a failure (no bytes, the status says why).
struct ReadResult {
  std::size_t count = 0;
  Status status;

  static ReadResult bytes(std::size_t count) { return {count, {}}; }
  static ReadResult end() { return {}; }
  static ReadResult failed(Status status) { return {0, status}; }

  // True at the end of the input: nothing read, and no failure.
  bool at_end() const { return count == 0 && status.ok(); }
};

}  // namespace quorvale
