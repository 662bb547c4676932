/*
 * Prints one line for a failed check, flushed first because abort() need not flush streams.
 */
#include "filter/check.h"

#include <cstdio>
#include <cstdlib>

namespace quorvale {

void check_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace quorvale
