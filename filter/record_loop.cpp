#include "filter/record_loop.h"

#include <string>
#include <string_view>

#include "filter/custom_events.h"
#include "filter/date_rules.h"
#include "filter/ged_syntax.h"
#include "filter/level.h"

namespace quorvale {
namespace {

// True when `line` reads exactly as the filter would write it anew from its
// level, tag and value: no leading spaces or zeros, no identifier, one space
// on either side of the tag.
bool written_as_rebuilt(std::string_view line, const LineFields& fields) {
  std::string_view level = fields.level;
  if (level.empty() || (level.size() > 1 && level.front() == '0')) return false;
  if (line.data() != level.data()) return false;
  std::size_t tag_at = level.size() + 1;
  return fields.tag.data() == line.data() + tag_at &&
         line[level.size()] == ' ' &&
         fields.value_offset == tag_at + fields.tag.size() + 1;
}

class RecordLoop final : public RefillObserver {
 public:
  RecordLoop(LineInput& in, LineOutput& out) : in_(in), out_(out) {
    in_.set_observer(this);
  }
  ~RecordLoop() override { in_.set_observer(nullptr); }

  FilterResult run() {
    // A byte-order mark belongs at the head of the output, not to a line.
    out_.put_borrowed(in_.take_byte_order_mark());
    Line line;
    LineInput::Status status = LineInput::Status::kEnd;
    while (!out_.failed() && (status = in_.next(line)) == LineInput::Status::kLine)
      handle(line);
    if (out_.failed()) return {FilterResult::Outcome::kWriteFailed, out_.error()};
    release_pending();
    if (!out_.flush()) return {FilterResult::Outcome::kWriteFailed, out_.error()};
    if (status == LineInput::Status::kError)
      return {FilterResult::Outcome::kReadFailed, in_.error()};
    return {};
  }

 private:
  void handle(const Line& line) {
    ++lno_;
    // Most lines of a family tree read "1 TAG value" with a tag that no rule
    // rewrites: the parser would take them without a message, and they are
    // held at once.
    std::string_view usual = usual_tag(line.text);
    LineFields fields;
    if (!usual.empty()) {
      if (!rewritten(usual)) {
        release_pending();
        hold(line, usual);
        return;
      }
      fields = usual_fields(line.text, usual);
    } else if (line.text.empty() || !ged_syntax(line.text, lno_, fields, out_)) {
      return;
    }
    std::string_view value = value_text(line.text, fields);
    std::string_view tag = fields.tag;

    if (tag == "ALIA") {
      // A nickname goes out at once, ahead of the line still waiting, and
      // leaves the previous tag as it was.
      write_nick(fields.level, value);
      return;
    }
    release_pending();
    if (may_be_custom_event(tag) &&
        write_custom_event(fields.level, tag, value, out_)) {
    } else if (tag == "DATE") {
      if (date_value_unchanged(value) && written_as_rebuilt(line.text, fields))
        pass_through(line);
      else
        write_date(fields.level, value, previous_tag_, out_);
    } else if (tag == "REPO") {
      // Every repository pointer goes to the one record written before the
      // trailer.
      put_level(out_, fields.level);
      out_.put(" REPO @R1@\n");
      repository_seen_ = true;
    } else if (tag == "TRLR") {
      if (repository_seen_) out_.put("0 @R1@ REPO\n");
      out_.put("0 TRLR\n");
    } else {
      hold(line, tag);
      return;
    }
    previous_tag_ = tag;
    previous_held_ = false;
  }

  // True for the tags of the lines that the loop or its rules write anew.
  static bool rewritten(std::string_view tag) {
    return tag == "ALIA" || tag == "DATE" || tag == "REPO" || tag == "TRLR" ||
           may_be_custom_event(tag);
  }

  // Makes `line`, of tag `tag`, the pending line.
  void hold(const Line& line, std::string_view tag) {
    pending_ = line;
    has_pending_ = true;
    pending_held_ = false;
    previous_tag_ = tag;
    previous_held_ = false;
  }

  void write_nick(std::string_view level, std::string_view value) {
    put_level_plus_one(out_, level);
    out_.put(" NICK ");
    // The name without the slashes that mark the surname.
    for (std::size_t slash; (slash = value.find('/')) != std::string_view::npos;) {
      out_.put_borrowed(value.substr(0, slash));
      value.remove_prefix(slash + 1);
    }
    out_.put_borrowed(value);
    out_.put('\n');
  }

  // Writes a line exactly as read, with a line feed.
  void pass_through(const Line& line) {
    if (line.newline_follows) {
      out_.put_borrowed({line.text.data(), line.text.size() + 1});
    } else {
      out_.put_borrowed(line.text);
      out_.put('\n');
    }
  }

  void release_pending() {
    if (!has_pending_) return;
    pass_through(pending_);
    has_pending_ = false;
  }

  // The input buffer is about to move: write out what is queued from it and
  // keep copies of the two views that must outlive it.
  void before_refill() override {
    out_.flush();
    if (has_pending_ && !pending_held_) {
      pending_store_.assign(pending_.text);
      pending_store_.push_back('\n');
      pending_.text = {pending_store_.data(), pending_store_.size() - 1};
      pending_.newline_follows = true;
      pending_held_ = true;
    }
    if (!previous_held_) {
      previous_store_.assign(previous_tag_);
      previous_tag_ = previous_store_;
      previous_held_ = true;
    }
  }

  LineInput& in_;
  LineOutput& out_;
  std::int64_t lno_ = 0;  // lines read so far: the record number in messages
  Line pending_;
  bool has_pending_ = false;
  bool pending_held_ = false;  // pending_ points into pending_store_
  std::string pending_store_;
  std::string_view previous_tag_;
  bool previous_held_ = true;  // previous_tag_ points into previous_store_
  std::string previous_store_;
  bool repository_seen_ = false;
};

}  // namespace

FilterResult run_filter(LineInput& in, LineOutput& out) {
  return RecordLoop(in, out).run();
}

}  // namespace quorvale
