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

bool date_uses_previous_tag(std::string_view value) { return is_range(value); }

bool date_value_kept_slowly(std::string_view value) {
  return value != "UNKNOWN" && value != "PRIVATE" &&
         find_modifier(value) == nullptr && !is_range(value);
}

void write_date(std::string_view level, std::string_view value,
                std::string_view previous_tag, LineOutput& out) {
  put_level(out, level);
  out.put(" DATE ");
  if (value == "UNKNOWN") {
    out.put("(Unknown)");
  } else if (value == "PRIVATE") {
    out.put("(Private)");
  } else if (const Modifier* m = find_modifier(value)) {
    out.put(m->word);
    out.put(' ');
    out.put(after_prefix(value));
  } else if (is_range(value)) {
    write_range(value, previous_tag, out);
  } else {
    out.put(value);
  }
  out.end_line();
}

}  // namespace quorvale
