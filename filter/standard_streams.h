// The process's standard streams as the filter sees them: the one buffered
// line input and the one buffered output that the shell and the filter share
// (the shell reads the command line from the same buffer the filter then
// reads on from). The shell supplies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filter/block_filter.h"
#include "filter/line_input.h"
#include "filter/line_output.h"

namespace quorvale {

struct StandardStreams {
  LineInput& input;
  LineOutput& output;
  ByteSink& output_sink;  // standard output unbuffered, behind `output`
};

StandardStreams& standard_streams();

// Standard input as a file the filter can read at any offset, when it is a
// regular file that allows it, with its size and the position reading has
// reached; null for anything else (a terminal, a pipe, a device).
FileSource* standard_input_file(std::uint64_t& size, std::uint64_t& position);

// True when standard input is a pipe.
bool standard_input_is_pipe();

// Asks for large buffers in the pipes standard input and output lead to, if
// they are pipes, so that the threads filtering in blocks wait less on them.
void widen_standard_pipes();

// True when standard output leads to a terminal.
bool standard_output_is_terminal();

// How many processors the process may run on (at least 1).
unsigned usable_processors();

// Makes the threads started from now on take stacks of `stack_size` bytes
// and share one heap, so that a run in little memory fits on several
// threads as it does on one.
void prepare_threads(std::size_t stack_size);

// Closes standard output, whose buffer must be flushed by then. Returns the
// failure when the close reports a failed write (some file systems write the
// data only then).
Status close_standard_output();

// What `error` says to the user: the system's description of its code.
std::string error_text(Status error);

// Writes `text` on standard error at once, unbuffered. A failure there has
// nowhere to be reported and is ignored.
void write_standard_error(std::string_view text);

}  // namespace quorvale
