#include "shell/entry.h"

#include <string>

#include "filter/banner.h"
#include "filter/line_end.h"
#include "filter/quorvale.h"
#include "filter/text_filter.h"
#include "shell/exit_hook.h"
#include "shell/standard_streams.h"

namespace quorvale {

namespace {

// `text`, ASCII, as UTF-16 code units in `encoding`'s byte order.
std::string in_utf16(std::string_view text, Encoding encoding) {
  bool big_endian = encoding == Encoding::kUtf16BigEndian;
  std::string units;
  units.reserve(2 * text.size());
  for (char c : text) {
    units += big_endian ? '\0' : c;
    units += big_endian ? c : '\0';
  }
  return units;
}

}  // namespace

int _main(int, char**) {
  StandardStreams& streams = standard_streams();
  // The output takes the input's encoding; the form is read ahead once and
  // the run reads it again from the same buffer.
  Encoding encoding = detect_text_form(streams.input).encoding;
  end_filter(filter_standard_streams(streams), encoding);
}

void end_filter(FilterResult result, Encoding output) {
  // Asked before standard output is closed.
  bool one_text =
      output != Encoding::kEightBit && standard_error_shares_output();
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
  write_standard_error(one_text ? in_utf16(message, output) : message);
  _exit_(status);
}

}  // namespace quorvale
