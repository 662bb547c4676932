// What filtering in blocks knows of a block and of the input before it. A
// block is filtered with the loop's state where it begins unknown: where its
// output depends on that state it leaves a slot, filled once the blocks
// before it have carried their state on to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/ged_syntax.h"
#include "filter/line_output.h"

namespace quorvale {

// The room at most that a text carried or kept from block to block holds
// on to once used; a larger one (a long line's) gives its memory back.
constexpr std::size_t kKeptRoom = std::size_t{64} << 10;

// What the input before a block leaves for it: the loop's state where the
// block begins.
struct CarriedState {
  std::string pending;  // the line still waiting, line end included, or empty
  // An ALIA line with a name that waits for the next line's level, as read
  // (without its line end), or empty.
  std::string alias;
  // The NAME lines open in the output (the waiting line included): bit k
  // for one at level k, below kNameLevels.
  std::uint64_t names = 0;
  // Those of them that have a NICK line this filter wrote: a NAME line has
  // one at most.
  std::uint64_t nicked = 0;
  // The line still waiting closed a NAME line at its own level, and that
  // NAME line has a NICK line.
  bool held_closed_name = false;
  bool held_closed_nicked = false;
  std::string_view previous_tag;  // as lasting_previous_tag() gives it
  bool repository_seen = false;  // a REPO line pointed at @R1@
  bool own_r1_record = false;    // the input's own record @R1@
  std::int64_t lines = 0;  // line feeds before the block
};

// The levels at which a NAME line counts as one that nicknames stand under:
// 0 to 63 (no real file has one deeper).
constexpr unsigned kNameLevels = 64;

// The bits of the levels below `level` in CarriedState::names.
constexpr std::uint64_t levels_below(std::uint64_t level) {
  return level >= kNameLevels ? ~std::uint64_t{0}
                              : (std::uint64_t{1} << level) - 1;
}

// What a block does not know of the lines open before a place in it: which
// of them are NAME lines below `floor` (those at `floor` and deeper are
// closed there, and `names` holds the block's own).
struct OpenNames {
  std::uint64_t names = 0;
  std::uint64_t floor = 0;  // kNameLevels: nothing is known
  std::uint64_t nicked = 0;  // those of `names` that have a NICK line
  // The open NAME lines, given `before`, those open where the block (or
  // the stretch after a kZone slot) began.
  std::uint64_t given(std::uint64_t before) const {
    return (before & levels_below(floor)) | names;
  }
  // The same of those that have a NICK line.
  std::uint64_t given_nicked(std::uint64_t before) const {
    return (before & levels_below(floor)) | nicked;
  }
};

// A place in a block's output that depends on the state carried into the
// block, unknown while the block is filtered: filled when the block is
// written.
struct Slot {
  enum class Kind {
    // The lines from where the block begins, or from an ALIA line whose
    // place depends on what the block does not know, to the next line
    // that settles it: the line waiting from before them and the ALIA
    // lines, filtered once the state before is known.
    kZone,
    kDate,              // a range, whose words depend on the previous tag
    kRepositoryRecord,  // "0 @R1@ REPO" before a trailer, if a REPO line
                        // was pointed at it and the input has no record @R1@
    kMessage,           // a parser message, which names the record number
  };
  Kind kind;
  // Where it goes in the block's output: the count of the block's output
  // bytes before it. REQUIRES (checked when the block is written): slots
  // come in output order, and each lies within the block's committed output.
  std::size_t at = 0;
  Verdict verdict = Verdict::kUsable;  // kMessage: the parser's
  std::int64_t record = 0;  // kMessage: the line's number within the block
  bool repository_seen = false;  // kRepositoryRecord: a REPO line pointed
                                 // at @R1@ before it in the block
  std::string level;        // kDate: the level digits
  std::string text;         // kDate: the value; kMessage: the line;
                            // kZone: its lines, each ended by a line feed
  // kZone: true until its last line is known (then it may be filled).
  bool still_open = false;
  // kZone: where the block stood when it began.
  enum class Held { kNone, kBefore, kOwn };
  Held held = Held::kNone;   // the line waiting: none, from before the
                             // block, or `held_line`, the block's own
  std::string held_line;
  // Whether `held_line` closed a NAME line at its own level, and whether
  // that one has a NICK line; when the block does not know, the NAME open
  // before at `held_level` tells.
  bool held_closed_known = true;
  bool held_closed_name = false;
  bool held_closed_nicked = false;
  std::uint64_t held_level = 0;
  OpenNames open;                // the NAME lines open then
  bool previous_tag_known = false;
  std::string_view previous_tag;  // when known, as lasting_previous_tag()
  // How the zone ends: at the next line, whose level is `next_level`; at
  // the end of the block (the state after it goes on into the next); or at
  // the end of the input.
  enum class End { kNextLine, kBlockEnd, kInputEnd };
  End end = End::kNextLine;
  std::uint64_t next_level = 0;
  // The zone's first line, an ALIA line, has had its warning written.
  bool first_reported = false;
  // The next line, when it has the identifier warning, which goes ahead of
  // the line waiting in the zone; and its number within the block.
  std::string warned_line;
  std::int64_t warned_record = 0;
};

// Writes what `slot` stands for, given the state carried into its block; a
// message goes to `messages` instead, when it is not null. A kZone slot
// carries that state on past its lines.
void write_slot(const Slot& slot, CarriedState& before, LineOutput& out,
                MessageWriter* messages = nullptr);

// Filters the lines of a kZone slot given the state `state` where it
// begins, into `out` (messages to `messages` when it is not null), and
// leaves in `state` the state after it. Defined with the record loop.
void settle_zone(const Slot& slot, CarriedState& state, LineOutput& out,
                 MessageWriter* messages = nullptr);

// Where one block of the input stands: how to start it, what it leaves.
struct Block {
  bool first = false;  // the input's first block: the loop's state is known
  // Set by the block's source when the input itself ends in this block.
  const bool* input_ends = nullptr;
  // Filtering stops between lines once this is set.
  const std::atomic<bool>* stop = nullptr;
  // Filled by the run: the slots in output order, and what the block
  // changes of the carried state.
  std::vector<Slot> slots;
  // The block ends inside a kZone slot, which carries the state on.
  bool ends_in_zone = false;
  bool holds_pending = false;     // a line of its own waits at its end
  std::string alias;              // an ALIA line of its own waits at its end
  OpenNames open;                 // the NAME lines open at its end
  // Whether the line waiting at its end closed a NAME line at its own
  // level, and whether that one has a NICK line; when the block does not
  // know, the NAME open before it at `held_level` tells.
  bool held_closed_known = true;
  bool held_closed_name = false;
  bool held_closed_nicked = false;
  std::uint64_t held_level = 0;
  bool sets_previous_tag = false;
  std::string_view previous_tag;
  bool repository_seen = false;
  bool own_r1_record = false;
  std::int64_t lines = 0;
};

// The state carried out of `block`, whose output is `out` after
// filter_block(), given the state `state` carried into it.
void carry_over(const Block& block, const LineOutput& out, CarriedState& state);

}  // namespace quorvale
