#include "shell/entry.h"

#include <string>

#include "filter/banner.h"
#include "filter/line_end.h"
#include "filter/quorvale.h"
#include "shell/exit_hook.h"
#include "shell/standard_streams.h"

namespace quorvale {

int _main(int, char**) {
  end_filter(filter_standard_streams(standard_streams()));
}

void end_filter(FilterResult result) {
  // Some file systems report a failed write only when the file is closed:
  // that, too, is a failed write. Standard output is flushed by now, so where
  // standard error shares its file the end message comes last.
  if (result.outcome != FilterResult::Outcome::kWriteFailed) {
    Status closed = close_standard_output();
    if (!closed.ok()) result = {FilterResult::Outcome::kWriteFailed, closed};
  }
  std::string message(kBanner);
  int status = 1;
  switch (result.outcome) {
    case FilterResult::Outcome::kEnded:
      message += ": PROGRAM ENDED";
      status = 0;
      break;
    case FilterResult::Outcome::kWriteFailed:
      message += ": Error: write failed on standard output: ";
      message += error_text(result.error);
      break;
    case FilterResult::Outcome::kReadFailed:
      message += ": Error: read failed on standard input: ";
      message += error_text(result.error);
      break;
    case FilterResult::Outcome::kOutOfMemory:
      message += ": Error: out of memory";
      break;
  }
  message += kLineEnd;
  write_standard_error(message);
  _exit_(status);
}

}  // namespace quorvale
