#include "filter/date_rules.h"

#include <cstdint>

#include "filter/level.h"

namespace quorvale {
namespace {

// The first four bytes of a value as one number, so that the value's form is
// told by one compare (the compiler makes one load of it).
constexpr std::uint32_t first_four(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// The text after a four-character prefix. One space between the prefix and
// the date is dropped; anything else there is part of the date.
std::string_view after_prefix(std::string_view value) {
  std::string_view rest = value.substr(4);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

bool takes_period(std::string_view previous_tag) {
  return !lasting_previous_tag(previous_tag).empty();
}

// How much longer than its value a DATE line's text may be: "(Unknown)" for
// UNKNOWN is 2 bytes longer, a range at most 4 (its words and their spaces
// in place of "BET.", the space after it and the hyphen).
constexpr std::size_t kMostGrowth = 4;

constexpr std::string_view kDateTag = " DATE ";

// Writes the range's text through `out`, as write_date_line() does.
template <typename Out>
void write_range(std::string_view value, std::string_view previous_tag,
                 Out& out) {
  bool period = takes_period(previous_tag);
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
void write_date_line(std::string_view level, std::string_view value,
                     DateForm form, std::string_view previous_tag, Out& out) {
  put_level(out, level);
  out.put(kDateTag);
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
// piece checks the room. Out of line, so that the common line's call stays
// short.
[[gnu::noinline]] void write_date_slowly(std::string_view level,
                                         std::string_view value, DateForm form,
                                         std::string_view previous_tag,
                                         LineOutput& out) {
  write_date_line(level, value, form, previous_tag, out);
}

}  // namespace

DateForm date_form_slowly(std::string_view value) {
  // Every phrase, modifier and range is told from its first four bytes; a
  // modifier and a range end them with a period.
  if (value.size() < 4) return DateForm::kKept;
  std::uint32_t four = first_four(value.data());
  if (value[3] == '.') {
    if (four == first_four("BET."))
      // A range: a hyphen between the two dates after "BET.".
      return after_prefix(value).find('-') != std::string_view::npos
                 ? DateForm::kRange
                 : DateForm::kKept;
    if (four == first_four("BEF.") || four == first_four("AFT.") ||
        four == first_four("ABT."))
      return DateForm::kModifier;
    return DateForm::kKept;
  }
  if (value == "UNKNOWN") return DateForm::kUnknown;
  if (value == "PRIVATE") return DateForm::kPrivate;
  return DateForm::kKept;
}

void write_date(std::string_view level, std::string_view value, DateForm form,
                std::string_view previous_tag, LineOutput& out) {
  // The common line, of a one-digit level, with one check of the room.
  if (is_short_level(level)) {
    Room room(out, 1 + kDateTag.size() + value.size() + kMostGrowth +
                       LineOutput::kLineEndRoom);
    if (room.fits()) {
      write_date_line(level, value, form, previous_tag, room);
      room.commit();
      return;
    }
  }
  write_date_slowly(level, value, form, previous_tag, out);
}

}  // namespace quorvale
