// The filter's entry as the process runs it: the shell calls _main once the
// standard streams lead where the user asked; _main filters them and ends the
// process with the end message and the exit status.
#pragma once

#include <string>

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

// How the filter mode names its files: `input` in the parser's messages (the
// name given, "-" for standard input); `shown_input` and `shown_output` in
// the failures ("'in.ged'", "standard input", "standard output").
struct FilterNames {
  std::string input;
  std::string shown_input;
  std::string shown_output;
};

// The filter mode: filters standard input onto standard output, which gets
// nothing but the filtered text. Each parser message goes to standard error
// as "quorvale: in.ged:12: Error: ..." with the line after it, indented; a
// run that ends well writes nothing more there and ends with status 0, a
// failure says what failed on which file ("quorvale: write failed on
// 'out.ged': ...", "quorvale: out of memory") and ends with status 1.
[[noreturn]] void run_filter_mode(const FilterNames& names);

// Ends the filter mode after a run that came to `result`, as run_filter_mode
// does.
[[noreturn]] void end_filter_mode(FilterResult result,
                                  const FilterNames& names);

}  // namespace quorvale
