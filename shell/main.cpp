// The process entry. The program takes nothing from its own arguments: all it
// acts on is typed at the shell's prompt.
#include "shell/wrapper.h"

int main() { quorvale::run_shell(); }
