#include "filter/record_loop.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <new>
#include <utility>
#include <string>
#include <string_view>

#include "filter/check.h"
#include "filter/custom_events.h"
#include "filter/date_rules.h"
#include "filter/ged_syntax.h"
#include "filter/level.h"

namespace quorvale {
namespace {

// The loop's tag dispatch: what a well-formed line becomes, by its tag.
// A NAME line is an ordinary line that nicknames may stand under.
enum class Row { kNickname, kDate, kRepository, kTrailer, kName, kOther };

// The four letters of a tag as one number, so that a tag is told apart by
// one compare (the compiler makes one load of it).
constexpr std::uint32_t four_letters(const char* tag) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
}

// The previous tag as the date rules tell tags apart (the ones that make a
// range after them a period, see lasting_previous_tag(), and all others),
// in one byte; kUnknown while a block does not know it yet.
enum class PreviousTag : std::uint8_t {
  kUnknown,
  kOther,
  kOccupation,
  kResidence,
  kMilitary,
};

// The tag as lasting_previous_tag() gives it.
std::string_view text_of(PreviousTag tag) {
  switch (tag) {
    case PreviousTag::kOccupation:
      return "OCCU";
    case PreviousTag::kResidence:
      return "RESI";
    case PreviousTag::kMilitary:
      return "_MILT";
    default:
      return {};
  }
}

// The previous tag that a line of tag `tag` leaves.
PreviousTag previous_tag_of(std::string_view tag) {
  std::string_view lasting = lasting_previous_tag(tag);
  PreviousTag previous = lasting.empty()      ? PreviousTag::kOther
                         : lasting == "OCCU" ? PreviousTag::kOccupation
                         : lasting == "RESI" ? PreviousTag::kResidence
                                             : PreviousTag::kMilitary;
  QUORVALE_CHECK(text_of(previous) == lasting);
  return previous;
}

// Tags of four letters that a rule looks at: the four the loop rewrites,
// the two that make a range after them a period, and NAME, under which
// nicknames stand (a custom event tag begins with _, which the loop tells
// apart before it looks here).
struct TagRow {
  std::uint32_t letters;  // four_letters() of the tag; 0 in a free slot
  Row row;
  PreviousTag previous_tag;  // what an ordinary line of it leaves
};

constexpr TagRow kTagRows[] = {
    {four_letters("ALIA"), Row::kNickname, PreviousTag::kOther},
    {four_letters("DATE"), Row::kDate, PreviousTag::kOther},
    {four_letters("REPO"), Row::kRepository, PreviousTag::kOther},
    {four_letters("TRLR"), Row::kTrailer, PreviousTag::kOther},
    {four_letters("OCCU"), Row::kOther, PreviousTag::kOccupation},
    {four_letters("RESI"), Row::kOther, PreviousTag::kResidence},
    {four_letters("NAME"), Row::kName, PreviousTag::kOther},
};

// The slot of a tag's four letters in kTagTable: the top three bits of
// their product with 0x109, which differ for the seven tags (a multiply and
// a shift, as cheap as bits of the last letter, which DATE and NAME share).
constexpr std::size_t slot_of(std::uint32_t letters) {
  return static_cast<std::uint32_t>(letters * 0x109u) >> 29;
}

constexpr TagRow kNoRule = {0, Row::kOther, PreviousTag::kOther};

struct TagTable {
  TagRow slots[8] = {kNoRule, kNoRule, kNoRule, kNoRule,
                     kNoRule, kNoRule, kNoRule, kNoRule};
  bool distinct = true;  // no two tags share a slot
};

constexpr TagTable make_tag_table() {
  TagTable table;
  for (const TagRow& row : kTagRows) {
    TagRow& slot = table.slots[slot_of(row.letters)];
    if (slot.letters != 0) table.distinct = false;
    slot = row;
  }
  return table;
}

constexpr TagTable kTagTable = make_tag_table();
static_assert(kTagTable.distinct, "two tags with rules share a slot");

// The row of the tag whose four letters are `letters`: kNoRule when no
// rule looks at it.
const TagRow& tag_row(std::uint32_t letters) {
  const TagRow& row = kTagTable.slots[slot_of(letters)];
  return row.letters == letters ? row : kNoRule;
}

// The first two bytes of a line of level 0, as load_word() gives them.
constexpr std::uint64_t kDigitSpace = '0' | ' ' << 8;

// True for a line of `size` bytes, its first 8 bytes `word` (from
// load_word()), that begins with a level of one digit, one space and a tag
// that is no identifier and no custom event (its first byte neither a space,
// an @ nor an _): the parser takes it without a message, and its tag begins
// at byte 2. With `from` and `span`, only a level from (from - kDigitSpace)
// to that plus `span` counts; a `from` of 0x10000 lets none pass.
bool is_plain_line(std::uint64_t word, std::size_t size,
                   std::uint64_t from = kDigitSpace, std::uint64_t span = 9) {
  // The first two bytes, a digit and a space, told in one compare.
  // The tag's first byte, told by its low six bits in one test of a mask: a
  // space, an @ or an _ has its bit set there, and so have a few bytes that
  // seldom begin a tag (NUL, 0x1F, a backquote and some bytes of 0x80 and
  // up), which the parser then takes as it takes any line.
  constexpr std::uint64_t kNotPlain = std::uint64_t{1} << (' ' & 63) |
                                      std::uint64_t{1} << ('@' & 63) |
                                      std::uint64_t{1} << ('_' & 63);
  unsigned first = word >> 16 & 63;
  return size >= 3 && (word & 0xFFFF) - from <= span &&
         (kNotPlain >> first & 1) == 0;
}

// True when the tag of a plain line is its four bytes from byte 2 on: the
// line ends after them or has a space there.
bool tag_has_four_letters(std::uint64_t word, std::size_t size) {
  return size == 6 || (size > 6 && (word >> 48 & 0xFF) == ' ');
}

// What the parser makes of a plain line: the checks of debug builds ask it.
[[maybe_unused]] bool parser_agrees(std::string_view line) {
  LineFields fields;
  return ged_syntax(line, fields) == Verdict::kUsable &&
         fields.level == line.substr(0, 1) && fields.xref.empty() &&
         fields.tag.data() == line.data() + 2 && !fields.tag.empty() &&
         !may_be_custom_event(fields.tag);
}

// Where the tag of `line` begins when the line is the first of a record with
// a plain tag: 0, one space, an identifier between two @, one space, and a
// tag that begins with neither a space nor an _; else 0. The parser takes
// such a line without a message. REQUIRES: 8 bytes behind the line's end are
// readable.
std::size_t plain_record_tag(std::string_view line) {
  const char* text = line.data();
  std::size_t size = line.size();
  if (size < 3 || text[0] != '0' || text[1] != ' ' || text[2] != '@') return 0;
  std::size_t close = find_in_buffer(text, 3, size, '@');
  std::size_t at = close + 2;
  if (at >= size || text[close + 1] != ' ' || text[at] == ' ' ||
      text[at] == '_')
    return 0;
  return at;
}

// The row of the tag that begins at byte `at` of `line` and ends at its
// end or at a space: kNoRule when no rule looks at it. REQUIRES: 8 bytes
// behind the line's end are readable.
const TagRow& tag_row_at(std::string_view line, std::size_t at) {
  std::uint64_t word = load_word(line.data() + at);
  std::size_t rest = line.size() - at;
  bool four = rest == 4 || (rest > 4 && (word >> 32 & 0xFF) == ' ');
  return four ? tag_row(static_cast<std::uint32_t>(word)) : kNoRule;
}

// What the parser makes of a line that plain_record_tag() finds the tag of
// at `at`: the checks of debug builds ask it.
[[maybe_unused]] bool parser_agrees_on_record(std::string_view line,
                                              std::size_t at) {
  LineFields fields;
  return ged_syntax(line, fields) == Verdict::kUsable && fields.level == "0" &&
         fields.tag.data() == line.data() + at &&
         !may_be_custom_event(fields.tag);
}

// True when `value` is one pointer to a record, as `@I9@`: an @, one or more
// other characters, an @, and nothing after it but spaces.
bool is_one_pointer(std::string_view value) {
  if (value.size() < 3 || value[0] != '@') return false;
  std::size_t close = value.find('@', 1);
  return close != std::string_view::npos && close > 1 &&
         value.find_first_not_of(' ', close + 1) == std::string_view::npos;
}

// True when write_date() writes the DATE line `line`, of fields `fields`,
// with the spacing it was read with: a level of one digit first, then the
// tag and the value, one space before each.
bool date_spaced_as_written(std::string_view line, const LineFields& fields) {
  return fields.level.size() == 1 && fields.level.data() == line.data() &&
         fields.tag.data() == line.data() + 2 && fields.value_offset == 7;
}

// True for the first line of a record: level 0 and an identifier of its own.
bool is_record(const LineFields& fields) {
  return !fields.xref.empty() && level_is_zero(fields.level);
}

// A level of any number of digits as a number, or the largest number for
// one of more than 19 digits: the loop compares levels with those of NAME
// lines, all below kNameLevels.
std::uint64_t level_number(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return 0;
  if (digits.size() - first > 19) return ~std::uint64_t{0};
  std::uint64_t n = 0;
  for (char digit : digits.substr(first))
    n = n * 10 + static_cast<std::uint64_t>(digit - '0');
  return n;
}

// The level of `line`, a well-formed line.
std::uint64_t level_of(std::string_view line) {
  LineFields fields;
  Verdict verdict = ged_syntax(line, fields);
  QUORVALE_CHECK(is_usable(verdict));
  (void)verdict;
  return level_number(fields.level);
}

bool is_custom_event(std::string_view tag) {
  return tag == "_MILT" || tag == "_DEG" || tag == "_MDCL";
}

class RecordLoop {
 public:
  // Over the lines of `in`; without one, over lines handed to it (a
  // zone). The parser's messages go among the output, or to `messages` when
  // it is not null.
  RecordLoop(LineInput* in, LineOutput& out, MessageWriter* messages)
      : in_(in),
        out_(out),
        messages_(messages),
        find_stretch_(stretch_finder()) {}

  // The whole input, from its first line to its end.
  FilterResult run() {
    LineInput::Status status = run_lines(true);
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    settle_alias(0);
    release_pending();
    return finish(status);
  }

  // One block: the state carried into it is unknown unless it is the first.
  FilterResult run(Block& block) {
    block_ = &block;
    if (!block.first) {
      // Nothing is known of the lines before: the block's first lines wait
      // in a zone until one settles the ALIA line that may wait from before.
      previous_tag_ = PreviousTag::kUnknown;
      repository_known_ = record_known_ = false;
      open_.floor = kNameLevels;
      open_zone(Slot::Held::kBefore);
    }
    LineInput::Status status = run_lines(block.first);
    if (out_.failed())
      return {FilterResult::Outcome::kWriteFailed, out_.error()};
    // At the end of the input, or a failed read, the lines still waiting
    // are written, as at the end of a run over the whole input.
    bool ends = status == LineInput::Status::kError ||
                (status == LineInput::Status::kEnd && *block.input_ends);
    if (zone_open_) {
      close_zone(ends ? Slot::End::kInputEnd : Slot::End::kBlockEnd, 0);
      block.ends_in_zone = !ends;
    } else if (ends) {
      settle_alias(0);
      release_pending();
    }
    block.holds_pending = out_.holding();
    if (alias_waiting_) block.alias.assign(alias_line_);
    block.open = open_;
    block.held_closed_known = held_closed_known_;
    block.held_closed_name = held_closed();
    block.held_closed_nicked = held_closed_nicked();
    block.held_level = held_closed_level_;
    block.sets_previous_tag = previous_tag_ != PreviousTag::kUnknown;
    block.previous_tag = text_of(previous_tag_);
    block.repository_seen = repository_seen_;
    block.own_r1_record = own_r1_record_;
    block.lines = lno_;
    // Not flushed: the block writer takes what is committed, with its slots.
    return outcome_of(status);
  }

  // The lines of a zone, given the state where it begins.
  void settle(const Slot& zone, CarriedState& state) {
    line_end_ = out_.line_end();
    return_in_end_ = 2;  // no line goes out as read
    lno_ = state.lines + zone.record - 1;
    previous_tag_ = zone.previous_tag_known
                        ? previous_tag_of(zone.previous_tag)
                        : previous_tag_of(state.previous_tag);
    std::uint64_t before = state.names;
    open_.names = zone.open.given(before);
    open_.nicked = zone.open.given_nicked(state.nicked);
    open_.floor = 0;
    update_gate();
    std::string_view held;
    if (zone.held == Slot::Held::kBefore && !state.pending.empty()) {
      held = std::string_view(state.pending);
      held.remove_suffix(line_end_.size());
      held_closed_name_ = state.held_closed_name;
      held_closed_nicked_ = state.held_closed_nicked;
    } else if (zone.held == Slot::Held::kOwn) {
      held = zone.held_line;
      bool shallow = zone.held_level < kNameLevels;
      held_closed_name_ =
          zone.held_closed_known
              ? zone.held_closed_name
              : shallow && (before >> zone.held_level & 1) != 0;
      held_closed_nicked_ =
          zone.held_closed_known
              ? zone.held_closed_nicked
              : shallow && (state.nicked >> zone.held_level & 1) != 0;
    }
    if (!held.empty()) out_.hold(held);
    if (zone.held == Slot::Held::kBefore && !state.alias.empty())
      wait_with(state.alias);
    // Each line with room behind it, as handle() reads it.
    std::string lines = zone.text;
    lines.append(kFeedBlock, '\0');
    std::string_view rest(lines.data(), zone.text.size());
    warned_in_zone_ = zone.first_reported;
    for (std::size_t feed; (feed = rest.find('\n')) != std::string_view::npos;
         rest.remove_prefix(feed + 1)) {
      ++lno_;
      handle(rest.substr(0, feed), false);
    }
    state.pending.clear();
    state.alias.clear();
    state.held_closed_name = state.held_closed_nicked = false;
    if (zone.end == Slot::End::kBlockEnd) {
      // The lines still waiting go on into the next block.
      state.pending.assign(out_.held());
      out_.drop_held();
      if (alias_waiting_) state.alias.assign(alias_line_);
      state.held_closed_name = held_closed_name_;
      state.held_closed_nicked = held_closed_name_ && held_closed_nicked_;
    } else {
      if (!zone.warned_line.empty()) {
        // The next line's warning, written as it is read: ahead of the
        // line waiting.
        std::int64_t record = state.lines + zone.warned_record;
        if (messages_ != nullptr) {
          messages_->report(Verdict::kUsableWithXrefWarning, record,
                            zone.warned_line);
        } else {
          out_.begin_ahead();
          write_message(Verdict::kUsableWithXrefWarning, record,
                        zone.warned_line, out_);
          out_.end_ahead();
        }
      }
      settle_alias(zone.end == Slot::End::kNextLine ? zone.next_level : 0);
      release_pending();
    }
    state.names = open_.names;
    state.nicked = open_.nicked;
    state.previous_tag = text_of(previous_tag_);
  }

 private:
  // Inlined into each run, so that the whole-input run is compiled with
  // nothing of the block mode in its loop.
  [[gnu::always_inline]] LineInput::Status run_lines(bool at_start) {
    LineInput::Status status = LineInput::Status::kEnd;
    try {
      // A byte-order mark belongs at the head of the output, not to a line.
      if (at_start) out_.put(in_->take_byte_order_mark());
      line_end_ = out_.line_end();
      return_in_end_ = line_end_ == "\n" ? 0 : line_end_ == "\r\n" ? 1 : 2;
      const std::atomic<bool>* stop =
          block_ != nullptr ? block_->stop : nullptr;
      Line line;
      status = LineInput::Status::kLine;
      while (!out_.failed() &&
             !(stop != nullptr && stop->load(std::memory_order_relaxed))) {
        std::string_view lines = in_->take_whole_lines();
        if (!lines.empty()) {
          handle_lines(lines);
          continue;
        }
        // The buffer may move now, or the read wait for input: the run of
        // lines still in it goes into the output first.
        copy_run();
        if ((status = in_->next(line)) != LineInput::Status::kLine) break;
        ++lno_;
        handle(line.text, false);
      }
      copy_run();
    } catch (const std::bad_alloc&) {
      // A line longer than the memory the process may have: the run ends as
      // at a failed read.
      status = LineInput::Status::kError;
      memory_ran_out_ = true;
      run_begin_ = run_held_ = run_end_ = nullptr;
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
              memory_ran_out_ ? Status::out_of_memory() : in_->error()};
    return {};
  }

  // Handles each line of `lines`, whole lines each ended by a line feed
  // (one carriage return before it is not part of the line), found a
  // stretch of 64-byte blocks at a time. REQUIRES: kFeedBlock bytes are
  // readable behind them.
  void handle_lines(std::string_view lines) {
    const char* data = lines.data();
    std::size_t size = lines.size();
    std::size_t begin = 0;  // where the next line starts
    std::uint64_t masks[kStretchBlocks];
    for (std::size_t at = 0; at < size; at += kStretchBytes) {
      std::size_t stretch =
          size - at < kStretchBytes ? size - at : kStretchBytes;
      bool returns = find_stretch_(data + at, stretch, masks);
      // Most files have one kind of line end: where the output's is a line
      // feed and neither the stretch nor the byte before it has a carriage
      // return, every line that ends in the stretch is followed by the
      // output's line end, and is split without looking for one.
      if (return_in_end_ == 0 && !returns &&
          (at == 0 || data[at - 1] != '\r'))
        begin = handle_stretch<false>(data, at, stretch, masks, begin);
      else
        begin = handle_stretch<true>(data, at, stretch, masks, begin);
    }
  }

  // Handles the lines that end in the `stretch` bytes at `at`, whose line
  // feeds are `masks`, the first of them from `begin` on; returns where the
  // line after them begins. For lines that may have a carriage return
  // before their line feeds or not.
  template <bool kMayHaveReturns>
  [[gnu::always_inline]] std::size_t handle_stretch(
      const char* data, std::size_t at, std::size_t stretch,
      const std::uint64_t* masks, std::size_t begin) {
    const int return_in_end = return_in_end_;
    std::size_t blocks = (stretch + kFeedBlock - 1) / kFeedBlock;
    for (std::size_t i = 0; i < blocks; ++i) {
      std::size_t block = at + i * kFeedBlock;
      for (std::uint64_t feeds = masks[i]; feeds != 0; feeds &= feeds - 1) {
        std::size_t feed =
            block + static_cast<std::size_t>(__builtin_ctzll(feeds));
        bool has_return =
            kMayHaveReturns && feed > begin && data[feed - 1] == '\r';
        ++lno_;
        handle(std::string_view(data + begin, feed - begin - has_return),
               !kMayHaveReturns || has_return == return_in_end);
        begin = feed + 1;
      }
    }
    return begin;
  }

  // The common line, a one-digit level and a tag that no rule rewrites,
  // takes the first branches only; the rest lie out of line, so that the
  // loop around this stays small. Every line lies in the line input's
  // buffer, with kFeedBlock readable bytes behind it; one `as_written` is
  // followed there by the line end the output writes, and stays where it is
  // until the next read. Only a line whose level lies deeper than every
  // NAME line open is told here (plain_from_ and plain_span_ say which),
  // and none while an ALIA line waits: the others go out of line, where
  // the open NAME lines are kept.
  [[gnu::always_inline]] void handle(std::string_view line, bool as_written) {
    // Told from one load of the first 8 bytes, with no call of the parser.
    std::uint64_t word = load_word(line.data());
    if (is_plain_line(word, line.size(), plain_from_, plain_span_) &&
        handle_plain(line, as_written, word))
      return;
    handle_parsed(line, as_written);
  }

  // handle() for a line that is_plain_line() takes: false, with nothing
  // done, for a tag that has a rule of its own (ALIA, REPO, TRLR, NAME).
  [[gnu::always_inline]] bool handle_plain(std::string_view line,
                                           bool as_written,
                                           std::uint64_t word) {
    QUORVALE_CHECK(parser_agrees(line));
    auto letters = static_cast<std::uint32_t>(word >> 16);
    const TagRow& tag = kTagTable.slots[slot_of(letters)];
    // A tag of another length is none of the table's, whatever its first
    // four bytes.
    if (tag.letters != letters || !tag_has_four_letters(word, line.size())) {
      ordinary(line, as_written, PreviousTag::kOther);
      return true;
    }
    if (tag.row == Row::kOther) {
      ordinary(line, as_written, tag.previous_tag);
      return true;
    }
    if (tag.row == Row::kDate) {
      // The common DATE line, with one space before its value, goes
      // out as read when the value is kept, else written anew.
      if (line.size() > 6 && (line.size() == 7 || line[7] != ' ')) {
        std::string_view value = line.substr(7);
        DateForm form = date_form(value);
        if (form == DateForm::kKept && as_written)
          run_commits(line);
        else
          rewrite_date(line.substr(0, 1), value, form);
        previous_tag_ = PreviousTag::kOther;
      } else {
        handle_plain_date(line, as_written);
      }
      return true;
    }
    if (tag.row == Row::kName) {
      // Deeper than every NAME line open (the gate let it through): one
      // more opens, and lines at its level or above are told out of line.
      open_.names |= std::uint64_t{1} << ((word & 0xFF) - '0');
      update_gate();
      ordinary(line, as_written, PreviousTag::kOther);
      return true;
    }
    return false;
  }

  // handle() for a DATE line with a level of one digit, the tag from byte 2
  // on, and no value or more than one space before it.
  [[gnu::noinline]] void handle_plain_date(std::string_view line,
                                           bool as_written) {
    LineFields fields;
    fields.level = line.substr(0, 1);
    fields.tag = line.substr(2, 4);
    std::size_t at = line.size() == 6 ? 6 : 7;
    while (at < line.size() && line[at] == ' ') ++at;
    fields.value_offset = at;
    handle_date(line, fields, as_written);
  }

  // handle() for every other line: those the parser splits, and those
  // that change what is known of the open lines (told apart first, with
  // little to do).
  [[gnu::noinline]] void handle_parsed(std::string_view line,
                                       bool as_written) {
    if (!line.empty() && !zone_open_ &&
        is_plain_line(load_word(line.data()), line.size()) &&
        handle_gated(line, as_written))
      return;
    handle_split(line, as_written);
  }

  // handle_parsed() for a plain line: false, with nothing done, for one
  // that handle_split() takes.
  [[gnu::noinline]] bool handle_gated(std::string_view line,
                                      bool as_written) {
    std::uint64_t word = load_word(line.data());
    auto letters = static_cast<std::uint32_t>(word >> 16);
    const TagRow& tag = kTagTable.slots[slot_of(letters)];
    bool listed =
        tag.letters == letters && tag_has_four_letters(word, line.size());
    Row row = listed ? tag.row : Row::kOther;
    if (row != Row::kOther && row != Row::kName && row != Row::kDate)
      return false;
    QUORVALE_CHECK(parser_agrees(line));
    auto level = static_cast<std::uint64_t>((word & 0xFF) - '0');
    settle_alias(level);
    if (row == Row::kDate) {
      opens(level, false);
      bool handled = handle_plain(line, as_written, word);
      QUORVALE_CHECK(handled);
      (void)handled;
    } else {
      ordinary_line(line, as_written,
                    listed ? tag.previous_tag : PreviousTag::kOther, level,
                    row == Row::kName);
    }
    return true;
  }

  [[gnu::noinline]] void handle_split(std::string_view line,
                                      bool as_written) {
    if (line.empty()) {
      if (zone_open_) add_to_zone(line);
      return;
    }
    if (zone_open_ && takes_into_zone(line)) return;
    // The first line of a record, of a tag no rule looks at, is common
    // enough to be told without the parser.
    if (std::size_t at = plain_record_tag(line); at != 0) {
      const TagRow& tag = tag_row_at(line, at);
      if (tag.row == Row::kOther || tag.row == Row::kName) {
        QUORVALE_CHECK(parser_agrees_on_record(line, at));
        settle_alias(0);
        ordinary_line(line, as_written, tag.previous_tag, 0,
                      tag.row == Row::kName);
        return;
      }
    }
    LineFields fields;
    Verdict verdict = ged_syntax_in_buffer(line, fields);
    if (warned_in_zone_) {
      warned_in_zone_ = false;  // the zone has written the warning
    } else if (verdict != Verdict::kUsable && !report(line, verdict)) {
      return;
    }
    std::string_view tag = fields.tag;
    std::uint64_t level = level_number(fields.level);
    Row row = tag.size() == 4 ? tag_row(four_letters(tag.data())).row
                              : Row::kOther;
    if (row == Row::kNickname &&
        !is_one_pointer(value_text(line, fields))) {
      alias_arrives(line, fields, level, verdict != Verdict::kUsable);
      return;
    }
    settle_alias(level);
    if (row == Row::kName || (row == Row::kOther && !is_custom_event(tag)) ||
        is_link(row, line, fields)) {
      // The input's own record @R1@: the trailer writes none.
      if (row == Row::kRepository && fields.xref == "R1" && is_record(fields))
        own_r1_record_ = true;
      ordinary_line(line, as_written, previous_tag_of(tag), level,
                    row == Row::kName);
    } else if (row == Row::kDate) {
      opens(level, false);
      handle_date(line, fields, as_written);
    } else {
      // Written at once, at the line's level (the trailer at 0).
      opens(row == Row::kTrailer ? 0 : level, false);
      rewrite(row, line, fields);
    }
  }

  // True for an ALIA or REPO line that is a link the file holds, which
  // goes out as read, an ordinary line: one pointer (to another person, to
  // a repository), or a repository's own record.
  static bool is_link(Row row, std::string_view line,
                      const LineFields& fields) {
    return (row == Row::kNickname || row == Row::kRepository) &&
           (is_one_pointer(value_text(line, fields)) ||
            (row == Row::kRepository && is_record(fields)));
  }

  // A DATE line: written as it was read, when its value is kept and its
  // spacing is the one write_date() writes, else written anew.
  void handle_date(std::string_view line, const LineFields& fields,
                   bool as_written) {
    std::string_view value = value_text(line, fields);
    DateForm form = date_form(value);
    if (form == DateForm::kKept && as_written &&
        date_spaced_as_written(line, fields)) {
      run_commits(line);
    } else {
      rewrite_date(fields.level, value, form);
    }
    previous_tag_ = PreviousTag::kOther;
  }

  // An ordinary line, which leaves the previous tag `previous_tag`: it
  // waits for the next one.
  void ordinary(std::string_view line, bool as_written,
                PreviousTag previous_tag) {
    previous_tag_ = previous_tag;
    if (as_written)
      run_holds(line);
    else
      pass_through(line);
  }

  // An ordinary line of level `level` out of line, a NAME line if `name`.
  // Whether it closed a NAME line at its own level is kept with it: in the
  // run, as where it begins (a line of the run that is not that one closed
  // none); in the output, as a flag that its release clears. One of which
  // the block does not know that waits in the output.
  void ordinary_line(std::string_view line, bool as_written,
                     PreviousTag previous_tag, std::uint64_t level,
                     bool name) {
    opens(level, name);
    bool closed = closed_name_;
    if (!closed_known_) {
      previous_tag_ = previous_tag;
      pass_through(line);
      held_closed_known_ = false;
      held_closed_level_ = level;
      return;
    }
    ordinary(line, as_written, previous_tag);
    if (as_written)
      closer_in_run_ = closed ? line.data() : nullptr;
    else
      held_closed_name_ = closed;
    held_closed_nicked_ = closed && closed_nicked_;
  }

  // Whether the line waiting closed a NAME line at its own level.
  bool held_closed() const {
    return run_held_ != run_end_ ? run_held_ == closer_in_run_
                                 : held_closed_name_;
  }

  // Whether it closed one that has a NICK line.
  bool held_closed_nicked() const {
    return held_closed() && held_closed_nicked_;
  }

  // A line of level `level` goes into the output (or waits to): it closes
  // every open line at its level or deeper. closed_name_ says whether the
  // one at its own level was a NAME line, if closed_known_.
  void opens(std::uint64_t level, bool name) {
    if ((open_.names | open_.floor) == 0 && !name) {
      // No NAME line open, and all known: nothing changes.
      closed_known_ = true;
      closed_name_ = closed_nicked_ = false;
      return;
    }
    closed_known_ = level >= open_.floor;
    closed_name_ = level < kNameLevels && (open_.names >> level & 1) != 0;
    closed_nicked_ = level < kNameLevels && (open_.nicked >> level & 1) != 0;
    open_.names &= levels_below(level);
    open_.nicked &= levels_below(level);
    if (level < open_.floor) open_.floor = level;
    if (name && level < kNameLevels) open_.names |= std::uint64_t{1} << level;
    update_gate();
  }

  // Lets the common line through handle()'s first branches only where it
  // changes nothing that is kept of the open lines: a level deeper than
  // every NAME line open and no deeper than the block knows, and no ALIA
  // line waiting.
  void update_gate() {
    std::uint64_t lowest = open_.floor;
    if (open_.names != 0) {
      auto deepest = static_cast<std::uint64_t>(63 - std::countl_zero(open_.names));
      lowest = std::max(lowest, deepest + 1);
    }
    if (alias_waiting_ || zone_open_ || lowest > 9) {
      plain_from_ = 0x10000;
      plain_span_ = 0;
    } else {
      plain_from_ = kDigitSpace + lowest;
      plain_span_ = 9 - lowest;
    }
  }

  // An ALIA line with a name, of fields `fields` and level `level`: it
  // waits for the next well-formed line, which tells whether it has lines
  // of its own under it, unless a block does not know where it would go.
  [[gnu::noinline]] void alias_arrives(std::string_view line,
                                       const LineFields& fields,
                                       std::uint64_t level, bool reported) {
    bool chained = alias_waiting_;
    settle_alias(level);
    if (!chained) find_held_shape();
    if (block_ != nullptr && level < kNameLevels &&
        (level < open_.floor ||
         (held_exists_ && held_level_ == level && !held_closed_known_))) {
      // The NAME line it might stand under lies before the block, or
      // before the last zone: the lines from here to the next that settles
      // it are filtered once that is known.
      open_zone(Slot::Held::kOwn);
      add_to_zone(line);
      zone().record = lno_;
      zone().first_reported = reported;
      return;
    }
    alias_line_.assign(line);
    alias_level_digits_ = {
        static_cast<std::size_t>(fields.level.data() - line.data()),
        fields.level.size()};
    alias_value_at_ = fields.value_offset;
    alias_level_ = level;
    alias_waiting_ = true;
    update_gate();
  }

  // Waits with the ALIA line `line` carried into a zone.
  void wait_with(std::string_view line) {
    LineFields fields;
    Verdict verdict = ged_syntax(line, fields);
    QUORVALE_CHECK(is_usable(verdict));
    (void)verdict;
    find_held_shape();
    alias_line_.assign(line);
    alias_level_digits_ = {
        static_cast<std::size_t>(fields.level.data() - line.data()),
        fields.level.size()};
    alias_value_at_ = fields.value_offset;
    alias_level_ = level_number(fields.level);
    alias_waiting_ = true;
    update_gate();
  }

  // The line waiting, without its line end: in the run or in the output.
  std::string_view held_text() const {
    if (run_held_ != run_end_)
      return std::string_view(run_held_,
                              run_end_ - run_held_ - line_end_.size());
    std::string_view held = out_.held();
    return held.substr(0, held.size() - std::min(held.size(), line_end_.size()));
  }

  void find_held_shape() {
    std::string_view held = held_text();
    held_exists_ = !held.empty();
    if (held_exists_) held_level_ = level_of(held);
  }

  // Settles the ALIA line waiting, if any, now that the next well-formed
  // line's level is known to be `next` (0 at the end of the input): it
  // becomes a NICK line one level deeper where that line stands under a
  // NAME line and splits nothing, else it is an ordinary line.
  void settle_alias(std::uint64_t next) {
    if (alias_waiting_) settle_waiting_alias(next);
  }
  [[gnu::noinline]] void settle_waiting_alias(std::uint64_t next) {
    alias_waiting_ = false;
    std::uint64_t level = alias_level_;
    std::string_view line = alias_line_;
    std::string_view digits =
        line.substr(alias_level_digits_.first, alias_level_digits_.second);
    std::string_view value = line.substr(alias_value_at_);
    // No line of its own under it, and a NAME line it may stand under that
    // has no NICK line yet: a NAME line has one at most, and importers keep
    // only one of several.
    if (next <= level && level < kNameLevels) {
      std::uint64_t bit = std::uint64_t{1} << level;
      bool name_open = (open_.names & ~open_.nicked & bit) != 0;
      if (held_exists_ &&
          ((held_level_ == level && held_closed() && !held_closed_nicked_) ||
           (held_level_ == level + 1 && name_open))) {
        // Ahead of the line waiting, under the NAME line open before it,
        // which the waiting line closes or stands under.
        if (run_held_ != run_end_) {
          // The line waiting ends the run: the nickname goes between the
          // two, and the line waits on in the input's buffer, not moved.
          out_.put(std::string_view(run_begin_, run_held_ - run_begin_));
          run_begin_ = run_held_;
          write_nick(digits, value);
        } else {
          copy_run();
          out_.begin_ahead();
          write_nick(digits, value);
          out_.end_ahead();
        }
        // The waiting line now closes the nickname, not the NAME line.
        if (held_level_ == level + 1) {
          held_closed_name_ = false;
          closer_in_run_ = nullptr;
          open_.nicked |= bit;
        } else {
          held_closed_nicked_ = true;
        }
        update_gate();
        return;
      }
      if (name_open) {
        // After the line waiting, under the NAME line open after it.
        release_run();
        release_pending();
        write_nick(digits, value);
        open_.names &= levels_below(level + 1);
        open_.nicked = (open_.nicked & levels_below(level + 1)) | bit;
        held_exists_ = false;
        update_gate();
        return;
      }
    }
    // An ordinary line.
    release_run();
    release_pending();
    opens(level, false);
    out_.hold(line);
    held_closed_name_ = closed_name_;
    held_closed_nicked_ = closed_nicked_;
    held_closed_known_ = closed_known_;
    held_closed_level_ = level;
    held_exists_ = true;
    held_level_ = level;
    previous_tag_ = PreviousTag::kOther;
  }

  // Block mode: a zone begins, with the line waiting `held` (moved out of
  // the output into the zone when it is the block's own).
  void open_zone(Slot::Held held) {
    Slot& slot = add_slot(Slot::Kind::kZone, 0);
    zone_ = block_->slots.size() - 1;
    slot.record = lno_ + 1;
    slot.held = held;
    slot.still_open = true;
    if (held == Slot::Held::kOwn) {
      slot.held_closed_name = held_closed();
      slot.held_closed_nicked = held_closed_nicked();
      if (run_held_ != run_end_) {
        slot.held_line.assign(held_text());
        out_.put(std::string_view(run_begin_, run_held_ - run_begin_));
        run_begin_ = run_held_ = run_end_ = nullptr;
      } else {
        copy_run();
        slot.held_line.assign(held_text());
        out_.drop_held();
      }
      if (slot.held_line.empty()) slot.held = Slot::Held::kNone;
      slot.held_closed_known = held_closed_known_;
      slot.held_level = held_closed_level_;
    }
    slot.open = open_;
    slot.previous_tag_known = previous_tag_ != PreviousTag::kUnknown;
    slot.previous_tag = text_of(previous_tag_);
    zone_open_ = true;
    update_gate();
  }

  Slot& zone() { return block_->slots[zone_]; }

  void add_to_zone(std::string_view line) {
    std::string& text = zone().text;
    text.append(line);
    text.push_back('\n');
  }

  // Takes `line` into the zone, unless it is the well-formed line, other
  // than an ALIA line with a name, that ends it: then the zone ends before
  // it, and the line is handled as the first after a block's start.
  bool takes_into_zone(std::string_view line) {
    LineFields fields;
    Verdict verdict = ged_syntax(line, fields);
    if (!is_usable(verdict) ||
        (fields.tag == "ALIA" && !is_one_pointer(value_text(line, fields)))) {
      add_to_zone(line);
      return true;
    }
    if (verdict == Verdict::kUsableWithXrefWarning) {
      zone().warned_line.assign(line);
      zone().warned_record = lno_;
      warned_in_zone_ = true;
    }
    close_zone(Slot::End::kNextLine, level_number(fields.level));
    return false;
  }

  // Ends the zone where the output stands now. After it the block knows
  // as little of the lines before as at its start, and nothing waits.
  void close_zone(Slot::End end, std::uint64_t next_level) {
    Slot& slot = zone();
    slot.at = out_.written() + out_.insertion_point();
    slot.still_open = false;
    slot.end = end;
    slot.next_level = next_level;
    zone_open_ = false;
    previous_tag_ = PreviousTag::kUnknown;
    open_ = OpenNames{0, kNameLevels};
    held_closed_name_ = held_closed_nicked_ = false;
    held_closed_known_ = true;
    held_exists_ = false;
    update_gate();
  }

  // Lines that go out as they were read are not copied one by one: a run
  // of them, side by side in the input's buffer, goes into the output in
  // one piece when anything else is written or the buffer moves. The run
  // may end with the held line.

  // Adds `line` to the run as the held line: the one held before goes out.
  void run_holds(std::string_view line) {
    if (line.data() != run_end_) start_run(line.data());
    run_held_ = line.data();
    run_end_ = line.data() + line.size() + line_end_.size();
  }

  // Adds `line` to the run as a line that goes out now, after the held
  // line.
  void run_commits(std::string_view line) {
    if (line.data() != run_end_) start_run(line.data());
    run_held_ = run_end_ = line.data() + line.size() + line_end_.size();
  }

  // A run that begins at `at`, after the one before, if any, and the line
  // still waiting.
  [[gnu::noinline]] void start_run(const char* at) {
    copy_run();
    release_pending();
    run_begin_ = run_held_ = run_end_ = at;
  }

  // Copies the run into the output; its last line, if it is held, is held
  // there.
  void copy_run() {
    if (run_begin_ == run_end_) return;
    out_.put(std::string_view(run_begin_, run_held_ - run_begin_));
    if (run_held_ != run_end_) {
      out_.hold(std::string_view(run_held_,
                                 run_end_ - run_held_ - line_end_.size()));
      held_closed_name_ = run_held_ == closer_in_run_;
    }
    run_begin_ = run_held_ = run_end_ = closer_in_run_ = nullptr;
  }

  // Copies the run into the output, its held line released with it.
  void release_run() {
    if (run_begin_ == run_end_) return;
    out_.put(std::string_view(run_begin_, run_end_ - run_begin_));
    run_begin_ = run_held_ = run_end_ = nullptr;
  }

  // An ordinary line that is not part of a run.
  [[gnu::noinline]] void pass_through(std::string_view line) {
    copy_run();
    release_pending();
    out_.hold(line);
  }

  // Writes the messages for a line that has any, ahead of the line still
  // waiting. Returns whether the line is used all the same.
  [[gnu::noinline]] bool report(std::string_view line, Verdict verdict) {
    if (messages_ != nullptr && block_ == nullptr) {
      // Beside the output: nothing goes ahead of the line still waiting.
      if (verdict != Verdict::kBlank) messages_->report(verdict, lno_, line);
      return is_usable(verdict);
    }
    copy_run();
    // In blocks, messages beside the output go out in input order, when the
    // block's slots are filled: even the first block's.
    if (record_known_ && messages_ == nullptr) {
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

  // A DATE line written anew: its value of form `form` rewritten, a range
  // by the previous tag.
  [[gnu::noinline]] void rewrite_date(std::string_view level,
                                      std::string_view value, DateForm form) {
    release_run();
    release_pending();
    if (previous_tag_ == PreviousTag::kUnknown && form == DateForm::kRange) {
      Slot& slot = add_slot(Slot::Kind::kDate, out_.insertion_point());
      slot.level.assign(level);
      slot.text.assign(value);
    } else {
      write_date(level, value, form, text_of(previous_tag_), out_);
    }
  }

  // A line whose tag has a rule of its own that writes it at once: a
  // repository pointer, the trailer or a custom event.
  [[gnu::noinline]] void rewrite(Row row, std::string_view line,
                                 const LineFields& fields) {
    std::string_view value = value_text(line, fields);
    std::string_view tag = fields.tag;
    release_run();
    release_pending();
    switch (row) {
      case Row::kRepository: {
        // A repository named in words, or none, goes to the one record
        // written before the trailer; the words stay with the source, as a
        // note one level deeper.
        constexpr std::string_view kPointer = " REPO @R1@";
        constexpr std::string_view kNote = " NOTE ";
        auto write = [&](auto& to) {
          put_level(to, fields.level);
          to.put(kPointer);
          to.end_line();
          if (value.empty()) return;
          put_level_plus_one(to, fields.level);
          to.put(kNote);
          to.put(value);
          to.end_line();
        };
        // One check of the room for the common one-digit level.
        Room room(out_, 2 * (1 + LineOutput::kLineEndRoom) + kPointer.size() +
                            kNote.size() + value.size());
        if ((value.empty() ? is_short_level(fields.level)
                           : is_short_level_plus_one(fields.level)) &&
            room.fits()) {
          write(room);
          room.commit();
        } else {
          write(out_);
        }
        repository_seen_ = true;
        break;
      }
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
      default: {
        bool event = write_custom_event(fields.level, tag, value, out_);
        QUORVALE_CHECK(event);
        (void)event;
        break;
      }
    }
    previous_tag_ = previous_tag_of(tag);
  }

  // Commits the line still waiting, if any; nothing is then known of it.
  void release_pending() {
    out_.release();
    held_closed_name_ = held_closed_nicked_ = false;
    held_closed_known_ = true;
  }

  // A slot at `at` of the output buffer, counted from the block's start.
  Slot& add_slot(Slot::Kind kind, std::size_t at) {
    Slot& slot = block_->slots.emplace_back();
    slot.kind = kind;
    slot.at = out_.written() + at;
    return slot;
  }

  void write_nick(std::string_view level, std::string_view value) {
    constexpr std::string_view kNick = " NICK ";
    auto write = [&](auto& to) {
      put_level_plus_one(to, level);
      to.put(kNick);
      // The name without the slashes that mark the surname.
      std::string_view rest = value;
      for (std::size_t slash;
           (slash = rest.find('/')) != std::string_view::npos;) {
        to.put(rest.substr(0, slash));
        rest.remove_prefix(slash + 1);
      }
      to.put(rest);
      to.end_line();
    };
    // One check of the room for the common level, of one digit below 9.
    if (is_short_level_plus_one(level)) {
      Room room(out_, 1 + kNick.size() + value.size() +
                          LineOutput::kLineEndRoom);
      if (room.fits()) {
        write(room);
        room.commit();
        return;
      }
    }
    write(out_);
  }

  LineInput* in_;
  LineOutput& out_;
  MessageWriter* messages_;  // null: messages among the output
  StretchFinder find_stretch_;
  std::string_view line_end_;  // the output's
  // The line end a line of the buffer goes out with when it is the
  // output's: 1 for a carriage return before its line feed, 0 for none, 2
  // when the output's is of neither kind (then no line goes out as read).
  int return_in_end_ = 0;
  // The run: from run_begin_ to run_end_ in the input's buffer, the held
  // line from run_held_ on (none when that is run_end_); none when
  // run_begin_ is run_end_. While there is one, `out_` holds no line.
  const char* run_begin_ = nullptr;
  const char* run_held_ = nullptr;
  const char* run_end_ = nullptr;
  // Which plain lines handle() tells in its first branches (see
  // update_gate()).
  std::uint64_t plain_from_ = kDigitSpace;
  std::uint64_t plain_span_ = 9;
  std::int64_t lno_ = 0;  // lines read so far: the record number in messages
  // As the date rules need it; in block mode kUnknown until a line sets it.
  PreviousTag previous_tag_ = PreviousTag::kOther;
  bool repository_seen_ = false;  // a REPO line pointed at @R1@
  bool own_r1_record_ = false;     // the input's own record @R1@
  bool memory_ran_out_ = false;
  // The NAME lines open in the output, the waiting line included (in block
  // mode, those the block knows of).
  OpenNames open_;
  // What opens() found of the line at the level it was given.
  bool closed_name_ = false;
  bool closed_nicked_ = false;  // and that one had a NICK line
  bool closed_known_ = true;
  // The same of the line waiting, from where it was handled, and its level
  // (see held_closed()).
  const char* closer_in_run_ = nullptr;
  bool held_closed_name_ = false;
  bool held_closed_nicked_ = false;  // see held_closed_nicked()
  bool held_closed_known_ = true;
  std::uint64_t held_closed_level_ = 0;
  // The ALIA line waiting for the next well-formed line, as read: where its
  // level's digits and its value begin, and its level.
  bool alias_waiting_ = false;
  std::string alias_line_;
  std::pair<std::size_t, std::size_t> alias_level_digits_;
  std::size_t alias_value_at_ = 0;
  std::uint64_t alias_level_ = 0;
  // While ALIA lines wait: whether a line waits before them, and its level.
  bool held_exists_ = false;
  std::uint64_t held_level_ = 0;
  // Block mode: what is not known of the state carried into the block.
  Block* block_ = nullptr;
  bool repository_known_ = true;  // both repository flags
  bool record_known_ = true;  // lno_ counts from the start of the input
  bool zone_open_ = false;    // lines go into the slot zone_
  std::size_t zone_ = 0;
  bool warned_in_zone_ = false;  // the zone writes the next line's warning
};

}  // namespace

FilterResult run_filter(LineInput& in, LineOutput& out,
                        MessageWriter* messages) {
  return RecordLoop(&in, out, messages).run();
}

FilterResult filter_block(LineInput& in, LineOutput& out, Block& block,
                          MessageWriter* messages) {
  return RecordLoop(&in, out, messages).run(block);
}

void settle_zone(const Slot& slot, CarriedState& state, LineOutput& out,
                 MessageWriter* messages) {
  RecordLoop(nullptr, out, messages).settle(slot, state);
}

}  // namespace quorvale
