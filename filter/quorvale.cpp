#include "filter/quorvale.h"

#include <string>

#include "filter/banner.h"
#include "filter/record_loop.h"
#include "filter/standard_streams.h"
#include "platform/platform.h"
#include "shell/exit_hook.h"

namespace quorvale {

int _main(int, char**) {
  StandardStreams& streams = standard_streams();
  FilterResult result = run_filter(streams.input, streams.output);
  std::string message(kBanner);
  int status = 1;
  switch (result.outcome) {
    case FilterResult::Outcome::kEnded:
      // Standard output is flushed by now, so where standard error shares
      // its file the end message comes last.
      message += ": PROGRAM ENDED\n";
      status = 0;
      break;
    case FilterResult::Outcome::kWriteFailed:
      message += ": Error: write failed on standard output: ";
      message += platform::error_text(result.error) + "\n";
      break;
    case FilterResult::Outcome::kReadFailed:
      message += ": Error: read failed on standard input: ";
      message += platform::error_text(result.error) + "\n";
      break;
  }
  write_standard_error(message);
  _exit_(status);
}

}  // namespace quorvale
