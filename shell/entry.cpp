#include "shell/entry.h"

#include <new>
#include <string>
#include <utility>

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

// The parser's messages on standard error, a buffer at a time: many
// malformed lines cost few writes.
class StandardErrorMessages final : public MessageWriter {
 public:
  explicit StandardErrorMessages(std::string name) : name_(std::move(name)) {}

  void report(Verdict verdict, std::int64_t record,
              std::string_view line) override {
    append_message_apart(verdict, record, line, name_, kLineEnd, text_);
    if (text_.size() >= kBuffer) flush();
  }

  void flush() override {
    if (text_.empty()) return;
    write_standard_error(text_);
    // A long line's message gives its room back.
    if (text_.capacity() > 2 * kBuffer) {
      std::string().swap(text_);
    } else {
      text_.clear();
    }
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{64} << 10;

  std::string name_;
  std::string text_;
};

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

void run_filter_mode(const FilterNames& names) {
  StandardErrorMessages messages(names.input);
  FilterResult result;
  try {
    result = filter_standard_streams(standard_streams(), &messages);
  } catch (const std::bad_alloc&) {
    result = {FilterResult::Outcome::kOutOfMemory, Status::out_of_memory()};
  }
  messages.flush();
  end_filter_mode(result, names);
}

void end_filter_mode(FilterResult result, const FilterNames& names) {
  if (result.outcome != FilterResult::Outcome::kWriteFailed) {
    Status closed = close_standard_output();
    if (!closed.ok()) result = {FilterResult::Outcome::kWriteFailed, closed};
  }
  std::string message = "quorvale: ";
  switch (result.outcome) {
    case FilterResult::Outcome::kEnded:
      _exit_(0);
    case FilterResult::Outcome::kWriteFailed:
      message += "write failed on " + names.shown_output + ": " +
                 error_text(result.error);
      break;
    case FilterResult::Outcome::kReadFailed:
      message += "read failed on " + names.shown_input + ": " +
                 error_text(result.error);
      break;
    case FilterResult::Outcome::kOutOfMemory:
      message += "out of memory";
      break;
  }
  message += kLineEnd;
  write_standard_error(message);
  _exit_(1);
}

}  // namespace quorvale
