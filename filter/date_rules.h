// Date rewriting: free-form DATE values become GEDCOM date forms. "UNKNOWN"
// and "PRIVATE" become phrases, "BEF.", "AFT." and "ABT." become modifiers,
// and a "BET." range becomes a period (FROM ... TO ...) after an OCCU, RESI or
// _MILT line, or a range (BET ... AND ...) after any other.
#pragma once

#include <string_view>

#include "filter/line_output.h"

namespace quorvale {

// True when no rule changes `value`: the line is written as its level,
// "DATE" and the value, as given.
bool date_value_unchanged(std::string_view value);

// Writes the DATE line of level `level` (its digits) and value text `value`.
// `previous_tag` is the tag of the line before it, which chooses the words of
// a range; empty before the first line.
void write_date(std::string_view level, std::string_view value,
                std::string_view previous_tag, LineOutput& out);

}  // namespace quorvale
