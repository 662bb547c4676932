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

// What write_date() makes of a DATE value.
enum class DateForm {
  kKept,      // written as it is
  kUnknown,   // UNKNOWN: the phrase (Unknown)
  kPrivate,   // PRIVATE: the phrase (Private)
  kModifier,  // BEF., AFT., ABT.: the modifier without its period
  kRange,     // BET. a - b: a period or a range, by the previous tag
};

// The form of `value`. Inline for the common date, which begins with a
// digit (every phrase, modifier and range begins with a letter).
DateForm date_form_slowly(std::string_view value);
inline DateForm date_form(std::string_view value) {
  if (value.empty() || (value[0] >= '0' && value[0] <= '9'))
    return DateForm::kKept;
  return date_form_slowly(value);
}

// Writes the DATE line of level `level` (its digits) and value text `value`,
// of form `form` (as date_form() tells). `previous_tag` is the tag of the
// line before it, which chooses the words of a range; empty before the
// first line.
void write_date(std::string_view level, std::string_view value, DateForm form,
                std::string_view previous_tag, LineOutput& out);
inline void write_date(std::string_view level, std::string_view value,
                       std::string_view previous_tag, LineOutput& out) {
  write_date(level, value, date_form(value), previous_tag, out);
}

}  // namespace quorvale
