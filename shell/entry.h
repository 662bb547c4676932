// The filter's entry as the process runs it: the shell calls _main once the
// standard streams lead where the user asked; _main filters them and ends the
// process with the end message and the exit status.
#pragma once

#include "filter/record_loop.h"
#include "filter/text_form.h"

namespace quorvale {

// Filters standard input onto standard output, writes the end message (or
// what failed) on standard error and ends the process: status 0 at the end of
// the input, 1 when reading or writing failed. The arguments are not read.
[[noreturn]] int _main(int argc, char** argv);

// Ends the process as the filter does after a run that came to `result`:
// closes standard output (a failure there is a failed write), writes the end
// message or what failed on standard error, and exits. Where standard error
// goes into the same file as standard output, the message is written in the
// output's encoding, so that the file stays one text.
[[noreturn]] void end_filter(FilterResult result,
                             Encoding output = Encoding::kEightBit);

}  // namespace quorvale
