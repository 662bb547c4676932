#include "filter/date_rules.h"

#include "filter/level.h"

namespace quorvale {
namespace {

struct Modifier {
  std::string_view prefix;  // as users write it, period included
  std::string_view word;    // as GEDCOM writes it
};

constexpr Modifier kModifiers[] = {
    {"BEF.", "BEF"}, {"AFT.", "AFT"}, {"ABT.", "ABT"}};

constexpr std::string_view kRange = "BET.";

// The text after a four-character prefix. One space between the prefix and
// the date is dropped; anything else there is part of the date.
std::string_view after_prefix(std::string_view value) {
  std::string_view rest = value.substr(4);
  if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

// True when `value` is a range: "BET." and, after it, a hyphen between the
// two dates.
bool is_range(std::string_view value) {
  return value.starts_with(kRange) &&
         after_prefix(value).find('-') != std::string_view::npos;
}

const Modifier* find_modifier(std::string_view value) {
  for (const Modifier& m : kModifiers)
    if (value.starts_with(m.prefix)) return &m;
  return nullptr;
}

bool takes_period(std::string_view previous_tag) {
  return !lasting_previous_tag(previous_tag).empty();
}

void write_range(std::string_view value, std::string_view previous_tag,
                 LineOutput& out) {
  bool period = takes_period(previous_tag);
  std::string_view rest = after_prefix(value);
  std::size_t hyphen = rest.find('-');
  std::string_view first = rest.substr(0, hyphen);
  std::string_view second = rest.substr(hyphen + 1);
  out.put(period ? "FROM " : "BET ");
  out.put(first);
  // Keep the input's own spacing around the hyphen, but never glue the
  // second word to a date.
  if (!first.empty() && first.back() != ' ') out.put(' ');
  out.put(period ? "TO" : "AND");
  if (!second.empty() && second.front() != ' ') out.put(' ');
  out.put(second);
}

}  // namespace

DateForm date_form_slowly(std::string_view value) {
  if (value == "UNKNOWN") return DateForm::kUnknown;
  if (value == "PRIVATE") return DateForm::kPrivate;
  if (find_modifier(value) != nullptr) return DateForm::kModifier;
  if (is_range(value)) return DateForm::kRange;
  return DateForm::kKept;
}

void write_date(std::string_view level, std::string_view value, DateForm form,
                std::string_view previous_tag, LineOutput& out) {
  put_level(out, level);
  out.put(" DATE ");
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
      out.put(find_modifier(value)->word);
      out.put(' ');
      out.put(after_prefix(value));
      break;
    case DateForm::kRange:
      write_range(value, previous_tag, out);
      break;
  }
  out.end_line();
}

}  // namespace quorvale
