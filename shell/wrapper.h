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

// Runs the program as its arguments (`argc` and `argv` as main() has them)
// ask: without any, the shell's prompt, command line and redirections, then
// the filter; with files, the filter from file to file; or the usage text,
// the version, or a usage error (status 2). Does not return.
[[noreturn]] void run_shell(int argc, char** argv);

}  // namespace quorvale
