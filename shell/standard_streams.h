// The process's standard streams on descriptors 0, 1 and 2: the buffers the
// shell and the filter share, what the filter asks of the files behind them,
// and the closing and error writing at the end of the run.
#pragma once

#include <string>
#include <string_view>

#include "filter/quorvale.h"
#include "filter/status.h"

namespace quorvale {

// Standard input and output of the process, buffered, with descriptors
// behind them, made at the first call. Throws std::bad_alloc when memory for
// their buffers runs out; the next call tries again.
StandardStreams& standard_streams();

// Writes what standard output holds, if its buffer was ever made; nothing
// happens otherwise (the process ran out of memory before it had one).
void flush_standard_output();

// Closes standard output, whose buffer must be flushed by then. Returns the
// failure when the close reports a failed write (some file systems write the
// data only then).
Status close_standard_output();

// True when standard error leads to the very file or pipe that standard
// output leads to (as >& makes it); false for terminals and devices.
bool standard_error_shares_output();

// Writes `text` on standard error at once, unbuffered. A failure there has
// nowhere to be reported and is ignored.
void write_standard_error(std::string_view text);

// What `error` says to the user: the system's description of its code.
std::string error_text(Status error);

}  // namespace quorvale
