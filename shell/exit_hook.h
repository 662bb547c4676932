// The one way the program ends, supplied by the shell: flush standard
// output, then exit.
#pragma once

namespace quorvale {

// Flushes the buffered standard output and ends the process with `status`.
[[noreturn]] void _exit_(int status);

}  // namespace quorvale
