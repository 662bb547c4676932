#include "filter/record_loop.h"

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "filter/custom_events.h"
#include "filter/date_rules.h"
#include "filter/ged_syntax.h"
#include "filter/level.h"

namespace quorvale {
namespace {

// The loop's tag dispatch: what a well-formed line becomes, by its tag.
enum class Row { kNickname, kDate, kRepository, kTrailer, kOther };

struct DispatchRow {
  std::string_view tag;
  Row row;
};

constexpr DispatchRow kDispatch[] = {
    {"ALIA", Row::kNickname},
    {"DATE", Row::kDate},
    {"REPO", Row::kRepository},
    {"TRLR", Row::kTrailer},
};

Row row_of(std::string_view tag) {
  for (const DispatchRow& d : kDispatch)
    if (tag == d.tag) return d.row;
  return Row::kOther;
}

class RecordLoop {
 public:
  RecordLoop(LineInput& in, LineOutput& out) : in_(in), out_(out) {}

  FilterResult run() {
    LineInput::Status status = LineInput::Status::kEnd;
    try {
      // A byte-order mark belongs at the head of the output, not to a line.
      out_.put(in_.take_byte_order_mark());
      Line line;
      while (!out_.failed() &&
             (status = in_.next(line)) == LineInput::Status::kLine)
        handle(line.text);
    } catch (const std::bad_alloc&) {
      // A line longer than the memory the process may have: the run ends as
      // at a failed read.
      status = LineInput::Status::kError;
      memory_ran_out_ = true;
    }
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    out_.release();
    if (!out_.flush())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    if (status == LineInput::Status::kError)
      return {FilterResult::Outcome::kReadFailed,
              memory_ran_out_ ? ENOMEM : in_.error()};
    return {};
  }

 private:
  void handle(std::string_view line) {
    ++lno_;
    if (line.empty()) return;
    LineFields fields;
    // A message of the parser goes ahead of the line still waiting.
    out_.begin_ahead();
    bool usable = ged_syntax(line, lno_, fields, out_);
    out_.end_ahead();
    if (!usable) return;
    std::string_view value = value_text(line, fields);
    std::string_view tag = fields.tag;

    Row row = row_of(tag);
    if (row == Row::kNickname) {
      // A nickname goes out at once, ahead of the line still waiting, and
      // leaves the previous tag as it was.
      out_.begin_ahead();
      write_nick(fields.level, value);
      out_.end_ahead();
      return;
    }
    out_.release();
    switch (row) {
      case Row::kDate:
        write_date(fields.level, value, previous_tag_, out_);
        break;
      case Row::kRepository:
        // Every repository pointer goes to the one record written before
        // the trailer.
        put_level(out_, fields.level);
        out_.put(" REPO @R1@");
        out_.end_line();
        repository_seen_ = true;
        break;
      case Row::kTrailer:
        if (repository_seen_) {
          out_.put("0 @R1@ REPO");
          out_.end_line();
        }
        out_.put("0 TRLR");
        out_.end_line();
        break;
      default:
        if (!may_be_custom_event(tag) ||
            !write_custom_event(fields.level, tag, value, out_))
          out_.hold(line);  // an ordinary line waits for the next one
        break;
    }
    previous_tag_ = lasting_previous_tag(tag);
  }

  void write_nick(std::string_view level, std::string_view value) {
    put_level_plus_one(out_, level);
    out_.put(" NICK ");
    // The name without the slashes that mark the surname.
    for (std::size_t slash;
         (slash = value.find('/')) != std::string_view::npos;) {
      out_.put(value.substr(0, slash));
      value.remove_prefix(slash + 1);
    }
    out_.put(value);
    out_.end_line();
  }

  LineInput& in_;
  LineOutput& out_;
  std::int64_t lno_ = 0;  // lines read so far: the record number in messages
  std::string_view previous_tag_;  // as the date rules need it
  bool repository_seen_ = false;
  bool memory_ran_out_ = false;
};

}  // namespace

FilterResult run_filter(LineInput& in, LineOutput& out) {
  return RecordLoop(in, out).run();
}

}  // namespace quorvale
