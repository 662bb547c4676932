// The console command shell: prompts for a command line, connects the
// standard streams to the files it names and hands over to the filter.
#pragma once

#include <string>

#include "shell/tokenizer.h"

namespace quorvale {

// Points standard input at the file `input_path` names and standard output
// (and standard error, for the forms with &) at the file `output` names;
// either may be null. When a file cannot be opened or connected, or the
// output file is the file standard input reads, writes the shell's message
// on standard output and ends the process with status 12, the output file
// left as it was.
//   >path  create or empty        >&path  the same, standard error too
//   >>path append, create         >>&path the same, standard error too
void _redirect(const std::string* input_path, const OutputRedirection* output);

// Runs the shell: prompt, read, tokenize, redirect, then the filter. Does not
// return.
[[noreturn]] void run_shell();

}  // namespace quorvale
