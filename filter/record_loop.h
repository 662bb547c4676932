// The record loop: reads GEDCOM lines, has the parser check them, rewrites
// ALIA, REPO, TRLR, custom event and DATE lines, and passes every other line
// through as read, one line late (it waits until the next line is handled).
// It runs over the whole input, or over one block of it at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filter/ged_syntax.h"
#include "filter/line_input.h"
#include "filter/line_output.h"

namespace quorvale {

struct FilterResult {
  enum class Outcome {
    kEnded,
    kReadFailed,
    kWriteFailed,
    kOutOfMemory,  // the threads that filter in blocks ran out of memory
  };
  Outcome outcome = Outcome::kEnded;
  Status error;  // why reading or writing failed
};

// Filters `in` onto `out` until end of input, a failed read or a failed
// write, and flushes `out`. A failed write stops the run at once; a failed
// read ends it like the end of input (the line still waiting is written) and
// is then reported.
FilterResult run_filter(LineInput& in, LineOutput& out);

// What the input before a block leaves for it: the loop's state where the
// block begins.
struct CarriedState {
  std::string pending;  // the line still waiting, line end included, or empty
  std::string_view previous_tag;  // as lasting_previous_tag() gives it
  bool repository_seen = false;  // a REPO pointer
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
    kRepositoryRecord,  // "0 @R1@ REPO" before a trailer, if a REPO pointer
                        // was seen and the input has no record @R1@
    kMessage,           // a parser message, which names the record number
  };
  Kind kind;
  std::size_t at = 0;       // where it goes in the block's output buffer
  Verdict verdict = Verdict::kUsable;  // kMessage: the parser's
  std::int64_t record = 0;  // kMessage: the line's number within the block
  bool repository_seen = false;  // kRepositoryRecord: a REPO pointer before
                                 // it in the block
  std::string level;        // kDate: the level digits
  std::string text;         // kDate: the value; kMessage: the line
};

// Writes what `slot` stands for, given the state carried into its block.
void write_slot(const Slot& slot, const CarriedState& before, LineOutput& out);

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

// Filters the lines of one block from `in` onto `out`, with the state
// carried into it unknown (unless it is the first), leaving slots where the
// output depends on it. The line still waiting at the end stays held in
// `out`, unless the input ends in this block. `out` is flushed. Returns the
// outcome as run_filter() does.
FilterResult filter_block(LineInput& in, LineOutput& out, Block& block);

// The state carried out of `block`, whose output is `out` after
// filter_block(), given the state `state` carried into it.
void carry_over(const Block& block, const LineOutput& out, CarriedState& state);

}  // namespace quorvale
