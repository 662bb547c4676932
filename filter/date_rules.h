// Date rewriting: free-form DATE values become GEDCOM date forms. "UNKNOWN"
// and "PRIVATE" become phrases, "BEF.", "AFT." and "ABT." become modifiers,
// and a "BET." range becomes a period (FROM ... TO ...) after an OCCU, RESI or
// _MILT line, or a range (BET ... AND ...) after any other.
#pragma once

#include <cstddef>
#include <string_view>

#include "filter/check.h"
#include "filter/level.h"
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

// How a DATE line is written. Here in the header, so that the common line
// is written where it is rewritten, without a call.
namespace date_line {

// The text after a four-character prefix. One space between the prefix and
// the date is dropped; anything else there is part of the date.
inline std::string_view after_prefix(std::string_view value) {
  std::string_view rest = value.substr(4);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

// How much longer than its value a DATE line's text may be: "(Unknown)" for
// UNKNOWN is 2 bytes longer, a range at most 4 (its words and their spaces
// in place of "BET.", the space after it and the hyphen).
constexpr std::size_t kMostGrowth = 4;

constexpr std::string_view kTag = " DATE ";

// Writes the range's text through `out`, as write() does. Inlined, as
// write() is, into the one check of the room.
template <typename Out>
[[gnu::always_inline]] inline void write_range(std::string_view value,
                                               std::string_view previous_tag,
                                               Out& out) {
  bool period = !lasting_previous_tag(previous_tag).empty();
  std::string_view rest = after_prefix(value);
  std::size_t hyphen = rest.find('-');
  std::string_view first = rest.substr(0, hyphen);
  std::string_view second = rest.substr(hyphen + 1);
  // Each word a piece of its own, so that a Room copies it by a fixed size.
  if (period)
    out.put("FROM ");
  else
    out.put("BET ");
  out.put(first);
  // Keep the input's own spacing around the hyphen, but never glue the
  // second word to a date.
  if (!first.empty() && first.back() != ' ') out.put(' ');
  if (period)
    out.put("TO");
  else
    out.put("AND");
  if (!second.empty() && second.front() != ' ') out.put(' ');
  out.put(second);
}

// Writes the DATE line through `out`: a LineOutput, or a Room with room for
// the line (see write_date()).
template <typename Out>
[[gnu::always_inline]] inline void write(std::string_view level,
                                         std::string_view value, DateForm form,
                                         std::string_view previous_tag,
                                         Out& out) {
  put_level(out, level);
  out.put(kTag);
  switch (form) {
    case DateForm::kKept:
      out.put(value);
      break;
    case DateForm::kUnknown:
      out.put("(Unknown)");
      break;
    case DateForm::kPrivate:
      out.put("(Private)");
      break;
    case DateForm::kModifier:
      // "BEF.", "AFT." or "ABT." as GEDCOM writes it: without the period.
      out.put(std::string_view(value.data(), 3));
      out.put(' ');
      out.put(after_prefix(value));
      break;
    case DateForm::kRange:
      write_range(value, previous_tag, out);
      break;
  }
  out.end_line();
}

// write_date() for a long level, or when the buffer is nearly full: each
// piece checks the room.
void write_slowly(std::string_view level, std::string_view value, DateForm form,
                  std::string_view previous_tag, LineOutput& out);

}  // namespace date_line

// Writes the DATE line of level `level` (its digits) and value text `value`,
// of form `form`. `previous_tag` is the tag of the line before it, which
// chooses the words of a range; empty before the first line.
// REQUIRES: `form` is date_form(value).
inline void write_date(std::string_view level, std::string_view value,
                       DateForm form, std::string_view previous_tag,
                       LineOutput& out) {
  QUORVALE_CHECK(form == date_form(value));
  // The common line, of a one-digit level, with one check of the room.
  if (is_short_level(level)) {
    Room room(out, 1 + date_line::kTag.size() + value.size() +
                       date_line::kMostGrowth + LineOutput::kLineEndRoom);
    if (room.fits()) {
      date_line::write(level, value, form, previous_tag, room);
      room.commit();
      return;
    }
  }
  date_line::write_slowly(level, value, form, previous_tag, out);
}
inline void write_date(std::string_view level, std::string_view value,
                       std::string_view previous_tag, LineOutput& out) {
  write_date(level, value, date_form(value), previous_tag, out);
}

}  // namespace quorvale
