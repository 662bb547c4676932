// Date rewriting: free-form DATE values become GEDCOM date forms. "UNKNOWN"
// and "PRIVATE" become phrases, "BEF.", "AFT." and "ABT." become modifiers,
// and a "BET." range becomes a period (FROM ... TO ...) after an OCCU, RESI or
// _MILT line, or a range (BET ... AND ...) after any other.
#pragma once

#include <string_view>

#include "filter/line_output.h"

namespace quorvale {

// The previous tag as the date rules tell tags apart: write_date() treats the
// view returned exactly as it treats `tag`, and the view lives as long as the
// program, so that it can be kept without a copy. Inline: it is asked about
// every line.
inline std::string_view lasting_previous_tag(std::string_view tag) {
  // A period is what was done over a span of time: an occupation, a
  // residence, a military service. Any other event in a span happened at
  // some time in it, and all other tags are alike here.
  if (tag == "OCCU") return "OCCU";
  if (tag == "RESI") return "RESI";
  if (tag == "_MILT") return "_MILT";
  return {};
}

// True when write_date() writes `value` one way or another by the previous
// tag: a range.
bool date_uses_previous_tag(std::string_view value);

// True when write_date() writes `value` as it is: no phrase, modifier or
// range. Inline for the common date, which begins with a digit.
bool date_value_kept_slowly(std::string_view value);
inline bool date_value_kept(std::string_view value) {
  return value.empty() || (value[0] >= '0' && value[0] <= '9') ||
         date_value_kept_slowly(value);
}

// Writes the DATE line of level `level` (its digits) and value text `value`.
// `previous_tag` is the tag of the line before it, which chooses the words of
// a range; empty before the first line.
void write_date(std::string_view level, std::string_view value,
                std::string_view previous_tag, LineOutput& out);

}  // namespace quorvale
