// The process entry. Without arguments, all the program acts on is typed at
// the shell's prompt; its arguments may name the files instead.
#include <new>

#include "shell/entry.h"
#include "shell/wrapper.h"

int main(int argc, char** argv) {
  try {
    quorvale::run_shell(argc, argv);
  } catch (const std::bad_alloc&) {
    // A command line larger than the memory the process may have: the input
    // could not be read.
    quorvale::end_filter({quorvale::FilterResult::Outcome::kReadFailed,
                          quorvale::Status::out_of_memory()});
  }
}
