// The process entry. The program takes nothing from its own arguments: all it
// acts on is typed at the shell's prompt.
#include <new>

#include "shell/entry.h"
#include "shell/wrapper.h"

int main() {
  try {
    quorvale::run_shell();
  } catch (const std::bad_alloc&) {
    // A command line larger than the memory the process may have: the input
    // could not be read.
    quorvale::end_filter({quorvale::FilterResult::Outcome::kReadFailed,
                          quorvale::Status::out_of_memory()});
  }
}
