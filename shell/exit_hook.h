// The one way the program ends, supplied by the shell: flush standard
// output, then exit.
#pragma once

#include <string>

namespace quorvale {

// Flushes the buffered standard output and ends the process with `status`.
// In a console window of its own, which closes as the program ends, it
// first asks for Enter, so that the last messages can be read.
[[noreturn]] void _exit_(int status);

// `text` (lines, each ended) is shown before that question when the run
// ends with status 0: which file was written.
void tell_when_closing(std::string text);

}  // namespace quorvale
