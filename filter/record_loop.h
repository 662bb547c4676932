// The record loop: reads GEDCOM lines, has the parser check them, rewrites
// ALIA, REPO, TRLR, custom event and DATE lines, and passes every other line
// through as read, one line late (it waits until the next line is handled).
#pragma once

#include <cstdint>

#include "filter/line_input.h"
#include "filter/line_output.h"

namespace quorvale {

struct FilterResult {
  enum class Outcome { kEnded, kReadFailed, kWriteFailed };
  Outcome outcome = Outcome::kEnded;
  int error = 0;  // the system's error code for a failure
};

// Filters `in` onto `out` until end of input, a failed read or a failed
// write, and flushes `out`. A failed write stops the run at once; a failed
// read ends it like the end of input (the line still waiting is written) and
// is then reported.
FilterResult run_filter(LineInput& in, LineOutput& out);

}  // namespace quorvale
