// Where the filter's bytes come from and go to. The process reads and writes
// descriptors (the shell supplies those); tests and fuzzers plug in memory.
#pragma once

#include <cstddef>
#include <string_view>

#include "filter/status.h"

namespace quorvale {

// What a source calls just before a read that may have to wait for data (a
// terminal, a pipe with nothing in it yet): the output made so far is written
// out then, so that it shows while the program waits for more.
class BeforeWaiting {
 public:
  virtual void before_waiting() = 0;

 protected:
  ~BeforeWaiting() = default;
};

// What a buffer calls just before it grows beyond the size it was made with
// (for a line longer than it): whoever keeps memory on the buffer's way may
// give it back then (by writing out what it keeps), so that the memory in
// use stays what one run of the filter needs.
class BeforeGrowing {
 public:
  virtual void before_growing() = 0;

 protected:
  ~BeforeGrowing() = default;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `capacity` bytes into `buffer`: the count read, the end of
  // the input, or the failure with the system's error code.
  virtual ReadResult read(char* buffer, std::size_t capacity) = 0;
  // Has the source call `hook` before each read that may wait for data, or
  // no longer (null). A source that never waits ignores it; one that reads
  // another source passes it on.
  virtual void call_before_waiting(BeforeWaiting* hook) { (void)hook; }
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; a failure carries the system's error code.
  virtual Status write(const char* data, std::size_t size) = 0;
  // Writes out whatever the sink still keeps back (a sink over another
  // passes it on); a failure carries the system's error code.
  virtual Status flush() { return {}; }
  // Writes the `count` pieces at `pieces` one after the other, as one write
  // of their bytes joined would (a sink on a descriptor hands them to the
  // system together). Results as write().
  virtual Status write_pieces(const std::string_view* pieces,
                              std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      Status written = write(pieces[i].data(), pieces[i].size());
      if (!written.ok()) return written;
    }
    return {};
  }
};

}  // namespace quorvale
