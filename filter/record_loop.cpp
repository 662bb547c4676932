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

// The four letters of a tag as one number, so that a tag is told apart by
// one compare (the compiler makes one load of it).
constexpr std::uint32_t four_letters(const char* tag) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
}

struct DispatchRow {
  std::uint32_t tag;  // four_letters() of it
  Row row;
};

// Every tag here has four letters: any other length is Row::kOther at once.
constexpr DispatchRow kDispatch[] = {
    {four_letters("ALIA"), Row::kNickname},
    {four_letters("DATE"), Row::kDate},
    {four_letters("REPO"), Row::kRepository},
    {four_letters("TRLR"), Row::kTrailer},
};

Row row_of(std::string_view tag) {
  if (tag.size() != 4) return Row::kOther;
  std::uint32_t letters = four_letters(tag.data());
  for (const DispatchRow& d : kDispatch)
    if (letters == d.tag) return d.row;
  return Row::kOther;
}

// True when `value` is one pointer to a record, as `@I9@`: an @, one or more
// other characters, an @, and nothing after it but spaces.
bool is_one_pointer(std::string_view value) {
  if (value.size() < 3 || value[0] != '@') return false;
  std::size_t close = value.find('@', 1);
  return close != std::string_view::npos && close > 1 &&
         value.find_first_not_of(' ', close + 1) == std::string_view::npos;
}

// True for the first line of a record: level 0 and an identifier of its own.
bool is_record(const LineFields& fields) {
  return !fields.xref.empty() && level_is_zero(fields.level);
}

class RecordLoop {
 public:
  RecordLoop(LineInput& in, LineOutput& out) : in_(in), out_(out) {}

  // The whole input, from its first line to its end.
  FilterResult run() {
    LineInput::Status status = run_lines(true);
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    out_.release();
    return finish(status);
  }

  // One block: the state carried into it is unknown unless it is the first.
  FilterResult run(Block& block) {
    block_ = &block;
    if (!block.first) {
      // The line waiting from before, if any, stands as a held line of no
      // bytes: what goes ahead of it goes ahead of that line.
      out_.hold_nothing();
      incoming_pending_ = true;
      previous_known_ = repository_known_ = record_known_ = false;
    }
    LineInput::Status status = run_lines(block.first);
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    block.holds_pending = out_.holding() && !incoming_pending_;
    // At the end of the input, or a failed read, the line still waiting is
    // written, as at the end of a run over the whole input.
    if (status == LineInput::Status::kError ||
        (status == LineInput::Status::kEnd && *block.input_ends)) {
      release_pending();
      block.holds_pending = false;
    }
    block.releases_pending = !incoming_pending_;
    block.sets_previous_tag = previous_known_;
    block.previous_tag = previous_tag_;
    block.repository_seen = repository_seen_;
    block.own_r1_record = own_r1_record_;
    block.lines = lno_;
    // Not flushed: the block writer takes what is committed, with its slots.
    return outcome_of(status);
  }

 private:
  // Inlined into each run, so that the whole-input run is compiled with
  // nothing of the block mode in its loop.
  [[gnu::always_inline]] LineInput::Status run_lines(bool at_start) {
    LineInput::Status status = LineInput::Status::kEnd;
    try {
      // A byte-order mark belongs at the head of the output, not to a line.
      if (at_start) out_.put(in_.take_byte_order_mark());
      const std::atomic<bool>* stop =
          block_ != nullptr ? block_->stop : nullptr;
      Line line;
      while (!out_.failed() &&
             !(stop != nullptr && stop->load(std::memory_order_relaxed)) &&
             (status = in_.next(line)) == LineInput::Status::kLine)
        handle(line.text);
    } catch (const std::bad_alloc&) {
      // A line longer than the memory the process may have: the run ends as
      // at a failed read.
      status = LineInput::Status::kError;
      memory_ran_out_ = true;
    }
    return status;
  }

  FilterResult finish(LineInput::Status status) {
    if (!out_.flush())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    return outcome_of(status);
  }

  FilterResult outcome_of(LineInput::Status status) const {
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    if (status == LineInput::Status::kError)
      return {FilterResult::Outcome::kReadFailed,
              memory_ran_out_ ? Status::out_of_memory() : in_.error()};
    return {};
  }

  // The common line, parsed without a message and passed through, takes
  // the first branches only; the rest lie out of line, so that the loop
  // around this stays small.
  void handle(std::string_view line) {
    ++lno_;
    if (line.empty()) return;
    LineFields fields;
    Verdict verdict = ged_syntax(line, fields);
    if (verdict != Verdict::kUsable && !report(line, verdict)) return;
    std::string_view tag = fields.tag;
    Row row = row_of(tag);
    if (row == Row::kOther && !may_be_custom_event(tag)) {
      pass_through(line, tag);
    } else {
      rewrite(row, line, fields);
    }
  }

  // An ordinary line: it waits for the next one.
  void pass_through(std::string_view line, std::string_view tag) {
    release_pending();
    out_.hold(line);
    previous_tag_ = lasting_previous_tag(tag);
    previous_known_ = true;
  }

  // Writes the messages for a line that has any, ahead of the line still
  // waiting. Returns whether the line is used all the same.
  [[gnu::noinline]] bool report(std::string_view line, Verdict verdict) {
    if (record_known_) {
      out_.begin_ahead();
      write_message(verdict, lno_, line, out_);
      out_.end_ahead();
    } else if (verdict != Verdict::kBlank) {
      // The record number is not known yet: the message is written when
      // the block is.
      Slot& slot = add_slot(Slot::Kind::kMessage, out_.insertion_point());
      slot.verdict = verdict;
      slot.record = lno_;
      slot.text.assign(line);
    }
    return is_usable(verdict);
  }

  // A line whose tag has a rule of its own, or may have (a custom event).
  [[gnu::noinline]] void rewrite(Row row, std::string_view line,
                                 const LineFields& fields) {
    std::string_view value = value_text(line, fields);
    std::string_view tag = fields.tag;
    if (row == Row::kNickname ? is_one_pointer(value)
                              : row == Row::kRepository && is_record(fields)) {
      // A link to another person, or a repository's own record: an
      // ordinary line.
      if (row == Row::kRepository && fields.xref == "R1")
        own_r1_record_ = true;
      pass_through(line, tag);
      return;
    }
    if (row == Row::kNickname) {
      // A nickname goes out at once, ahead of the line still waiting, and
      // leaves the previous tag as it was.
      out_.begin_ahead();
      write_nick(fields.level, value);
      out_.end_ahead();
      return;
    }
    release_pending();
    switch (row) {
      case Row::kDate:
        if (!previous_known_ && date_uses_previous_tag(value)) {
          Slot& slot = add_slot(Slot::Kind::kDate, out_.insertion_point());
          slot.level.assign(fields.level);
          slot.text.assign(value);
        } else {
          write_date(fields.level, value, previous_tag_, out_);
        }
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
        // The record @R1@ that the pointers lead to, unless the input has
        // its own: two records of one identifier would spoil the file.
        if (own_r1_record_) {
          // written by the input itself
        } else if (!repository_known_) {
          Slot& slot = add_slot(Slot::Kind::kRepositoryRecord,
                                out_.insertion_point());
          slot.repository_seen = repository_seen_;
        } else if (repository_seen_) {
          out_.put("0 @R1@ REPO");
          out_.end_line();
        }
        out_.put("0 TRLR");
        out_.end_line();
        break;
      default:
        if (!write_custom_event(fields.level, tag, value, out_))
          out_.hold(line);  // not one after all: an ordinary line
        break;
    }
    previous_tag_ = lasting_previous_tag(tag);
    previous_known_ = true;
  }

  // Commits the line still waiting; the one from before the block is
  // written in its slot.
  void release_pending() {
    if (incoming_pending_) {
      incoming_pending_ = false;
      add_slot(Slot::Kind::kPendingLine, out_.insertion_point());
    }
    out_.release();
  }

  // A slot at `at` of the output buffer, counted from the block's start.
  Slot& add_slot(Slot::Kind kind, std::size_t at) {
    Slot& slot = block_->slots.emplace_back();
    slot.kind = kind;
    slot.at = out_.written() + at;
    return slot;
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
  bool repository_seen_ = false;  // a REPO pointer
  bool own_r1_record_ = false;     // the input's own record @R1@
  bool memory_ran_out_ = false;
  // Block mode: what is not known of the state carried into the block.
  Block* block_ = nullptr;
  bool incoming_pending_ = false;  // the held line of no bytes stands for it
  bool previous_known_ = true;
  bool repository_known_ = true;  // both repository flags
  bool record_known_ = true;  // lno_ counts from the start of the input
};

}  // namespace

FilterResult run_filter(LineInput& in, LineOutput& out) {
  return RecordLoop(in, out).run();
}

FilterResult filter_block(LineInput& in, LineOutput& out, Block& block) {
  return RecordLoop(in, out).run(block);
}

}  // namespace quorvale
