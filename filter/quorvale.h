// The filter over the process's standard streams: chooses how to filter the
// rest of standard input (in blocks on several threads, or on one) and runs
// it. What it needs to know of the files behind the streams it asks through
// StreamEnv, which the shell supplies; it never ends the process itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/block_filter.h"
#include "filter/byte_io.h"
#include "filter/line_input.h"
#include "filter/line_output.h"
#include "filter/record_loop.h"

namespace quorvale {

// The most threads a run filters on, whatever it is asked for.
constexpr unsigned kMostThreads = 8;

// What the filter asks of the files behind standard input and output.
class StreamEnv {
 public:
  virtual ~StreamEnv() = default;

  // True when standard input is a regular file, with `left` the count of
  // its bytes from where reading stands to its end; false for anything else
  // (a terminal, a pipe, a device).
  virtual bool input_file(std::uint64_t& left) = 0;
  // True when standard input is a pipe.
  virtual bool input_is_pipe() = 0;
  // Waits at most `milliseconds` for standard input to have data (or its
  // end) to read. Returns false when none came in that time.
  virtual bool input_ready(int milliseconds) = 0;
  // Asks for large buffers in the pipes standard input and output lead to,
  // if they are pipes, so that the filter and the programs on the pipes'
  // other ends wait less on each other.
  virtual void widen_pipes() = 0;
  // True when standard output leads to a terminal.
  virtual bool output_is_terminal() = 0;
  // How many processors the run may use (at least 1).
  virtual unsigned usable_processors() = 0;
  // When standard output is a fresh file (regular, empty, not appended to),
  // reserves room on its disk for `size` bytes without changing its size,
  // so that the writes that follow find it allocated in one piece. Returns
  // true when it did; nothing happens for anything else.
  virtual bool reserve_output(std::uint64_t size) {
    (void)size;
    return false;
  }
  // Gives back the room reserve_output() took that the output did not fill.
  virtual void release_unused_output() {}
  // Makes the threads started from now on take stacks of `stack_size`
  // bytes and share one heap, so that a run in little memory fits on
  // several threads as it does on one.
  virtual void prepare_threads(std::size_t stack_size) = 0;
};

// The standard streams as the filter sees them: the one buffered line input
// and the one buffered output that the shell and the filter share (the shell
// reads the command line from the same buffer the filter then reads on
// from), and what stands behind them.
struct StandardStreams {
  LineInput& input;
  LineOutput& output;
  ByteSink& output_sink;  // standard output unbuffered, behind `output`
  StreamEnv& env;
  // How many threads to filter on, 1 to kMostThreads (1: the one-thread
  // road); 0 chooses as many as pay on the processors the run may use.
  unsigned threads = 0;
};

// Filters the rest of `streams.input` onto the standard output until the end
// of the input or a failure, everything written out. The parser's messages
// go among the output, or to `messages` when it is not null (flushed before
// a read that may wait; the caller flushes it at the end). Returns how the
// run ended; ending the process is the caller's.
FilterResult filter_standard_streams(StandardStreams& streams,
                                     MessageWriter* messages = nullptr);

}  // namespace quorvale
