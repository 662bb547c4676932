// The record loop: reads GEDCOM lines, has the parser check them, rewrites
// ALIA, REPO, TRLR, custom event and DATE lines, and passes every other line
// through as read, one line late (it waits until the next line is handled).
// It runs over the whole input, or over one block of it at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/block_state.h"
#include "filter/ged_syntax.h"
#include "filter/line_input.h"
#include "filter/line_output.h"

namespace quorvale {

struct FilterResult {
  enum class Outcome {
    kEnded,
    kReadFailed,
    kWriteFailed,
    kOutOfMemory,  // the threads that filter in blocks ran out of memory
  };
  Outcome outcome = Outcome::kEnded;
  Status error;  // why reading or writing failed
};

// Filters `in` onto `out` until end of input, a failed read or a failed
// write, and flushes `out`. A failed write stops the run at once; a failed
// read ends it like the end of input (the line still waiting is written) and
// is then reported. The parser's messages go among the output, ahead of the
// line still waiting, or to `messages` when it is not null.
FilterResult run_filter(LineInput& in, LineOutput& out,
                        MessageWriter* messages = nullptr);

// Filters the lines of one block from `in` onto `out`, with the state
// carried into it unknown (unless it is the first), leaving slots where the
// output depends on it. The line still waiting at the end stays held in
// `out`, unless the input ends in this block. `out` is not flushed at the
// end: what it holds committed is the end of the block's output (see
// LineOutput::committed()). Returns the outcome as run_filter() does. With
// `messages`, each message is a slot that writes nothing into the output:
// write_slot() hands it to `messages` in input order.
FilterResult filter_block(LineInput& in, LineOutput& out, Block& block,
                          MessageWriter* messages = nullptr);

}  // namespace quorvale
