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
  std::string_view previous_tag;  // as lasting_previous_tag() gives it
  bool repository_seen = false;  // a REPO line pointed at @R1@
  bool own_r1_record = false;    // the input's own record @R1@
  std::int64_t lines = 0;  // line feeds before the block
};

// A place in a block's output that depends on the state carried into the
// block, unknown while the block is filtered: filled when the block is
// written.
struct Slot {
  enum class Kind {
    kPendingLine,       // the line waiting from before the block is released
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
  std::string text;         // kDate: the value; kMessage: the line
};

// Writes what `slot` stands for, given the state carried into its block; a
// message goes to `messages` instead, when it is not null.
void write_slot(const Slot& slot, const CarriedState& before, LineOutput& out,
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
  bool releases_pending = false;  // the line waiting from before is written
  bool holds_pending = false;     // a line of its own waits at its end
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
