/*
 * Fills the places a block left open, then moves the carried state past that block. Both functions
 * share one CarriedState: write_slot() reads it and a zone slot also advances it, so slots go in
 * output order and carry_over() follows the last.
 */
#include "filter/block_state.h"

#include "filter/date_rules.h"
#include "filter/ged_syntax.h"

namespace quorvale {

void write_slot(const Slot& slot, CarriedState& before, LineOutput& out,
                MessageWriter* messages) {
  switch (slot.kind) {
    case Slot::Kind::kZone:
      settle_zone(slot, before, out, messages);
      break;
    case Slot::Kind::kDate:
      write_date(slot.level, slot.text, before.previous_tag, out);
      break;
    case Slot::Kind::kRepositoryRecord:
      if ((slot.repository_seen || before.repository_seen) &&
          !before.own_r1_record) {
        out.put("0 @R1@ REPO");
        out.end_line();
      }
      break;
    case Slot::Kind::kMessage:
      if (messages != nullptr) {
        // With 100 line feeds before the block, record 5 is reported as 105; carry_over() must not
        // have added this block's lines yet.
        messages->report(slot.verdict, before.lines + slot.record, slot.text);
      } else {
        write_message(slot.verdict, before.lines + slot.record, slot.text,
                      out);
      }
      break;
  }
}

void carry_over(const Block& block, const LineOutput& out,
                CarriedState& state) {
  // Where the block ends in a zone, its slot has carried the rest on.
  if (!block.ends_in_zone) {
    std::string_view held =
        block.holds_pending ? out.held() : std::string_view();
    // A long line carried before gives its room back once released.
    if (state.pending.capacity() > kKeptRoom && held.size() <= kKeptRoom)
      std::string().swap(state.pending);
    state.pending.assign(held);
    // assign() alone would keep the large capacity, hence the swap.
    if (state.alias.capacity() > kKeptRoom && block.alias.size() <= kKeptRoom)
      std::string().swap(state.alias);
    state.alias.assign(block.alias);
    // Shifting by 64 or more is undefined, so deeper levels count as having no NAME line.
    bool shallow = block.held_level < kNameLevels;
    state.held_closed_name =
        block.held_closed_known
            ? block.held_closed_name
            : shallow && (state.names >> block.held_level & 1) != 0;
    state.held_closed_nicked =
        block.held_closed_known
            ? block.held_closed_nicked
            : shallow && (state.nicked >> block.held_level & 1) != 0;
    // Replaced only now, as the lookups above need the old masks. Names 1010 with floor 2 and own
    // names 0100 give 0110: level 3 closes, level 2 opens.
    state.names = block.open.given(state.names);
    state.nicked = block.open.given_nicked(state.nicked);
    if (block.sets_previous_tag) state.previous_tag = block.previous_tag;
  }
  state.repository_seen = state.repository_seen || block.repository_seen;
  state.own_r1_record = state.own_r1_record || block.own_r1_record;
  state.lines += block.lines;
}

}  // namespace quorvale
