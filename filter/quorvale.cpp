#include "filter/quorvale.h"

#include <cstring>
#include <string>

#include "filter/banner.h"
#include "filter/exit_hook.h"
#include "filter/line_end.h"
#include "filter/record_loop.h"
#include "filter/standard_streams.h"
#include "filter/text_filter.h"

namespace quorvale {

int _main(int, char**) {
  StandardStreams& streams = standard_streams();
  end_filter(run_filter_any_form(streams.input, streams.output));
}

void end_filter(FilterResult result) {
  // Some file systems report a failed write only when the file is closed:
  // that, too, is a failed write. Standard output is flushed by now, so where
  // standard error shares its file the end message comes last.
  int close_error = 0;
  if (result.outcome != FilterResult::Outcome::kWriteFailed &&
      !close_standard_output(close_error))
    result = {FilterResult::Outcome::kWriteFailed, close_error};
  std::string message(kBanner);
  int status = 1;
  switch (result.outcome) {
    case FilterResult::Outcome::kEnded:
      message += ": PROGRAM ENDED";
      status = 0;
      break;
    case FilterResult::Outcome::kWriteFailed:
      message += ": Error: write failed on standard output: ";
      message += std::strerror(result.error);
      break;
    case FilterResult::Outcome::kReadFailed:
      message += ": Error: read failed on standard input: ";
      message += std::strerror(result.error);
      break;
  }
  message += kLineEnd;
  write_standard_error(message);
  _exit_(status);
}

}  // namespace quorvale
