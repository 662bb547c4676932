// The GEDCOM line parser: splits one line into level, cross-reference
// identifier, tag and value, and reports a malformed line on the output among
// the GEDCOM text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filter/line_output.h"

namespace quorvale {

// The fields of one line, as views into it.
struct LineFields {
  std::string_view level;  // the level's digits as written; empty means 0
  std::string_view xref;   // between the two @, empty when there is none
  std::string_view tag;    // at least one byte, never a space
  std::size_t value_offset = 0;  // where the value text starts in the line
};

// The value text of `line`: from the value offset to the end, trailing spaces
// included.
inline std::string_view value_text(std::string_view line,
                                   const LineFields& fields) {
  return line.substr(fields.value_offset);
}

// The tag of a line that begins the usual way, one digit, one space and the
// tag, or an empty view for any other line. ged_syntax() takes such a line
// without a message, with that digit as its level, no identifier and this
// tag.
inline std::string_view usual_tag(std::string_view line) {
  if (line.size() < 3 || line[0] < '0' || line[0] > '9' || line[1] != ' ' ||
      line[2] == ' ' || line[2] == '@')
    return {};
  // Tags are short: a plain loop finds their end sooner than a search call.
  std::size_t tag_end = 3;
  while (tag_end < line.size() && line[tag_end] != ' ') ++tag_end;
  return line.substr(2, tag_end - 2);
}

// The fields that ged_syntax() gives a line whose usual_tag() is `tag`.
// REQUIRES: `tag` is usual_tag(line) and not empty.
inline LineFields usual_fields(std::string_view line, std::string_view tag) {
  std::size_t value_offset = 2 + tag.size();
  while (value_offset < line.size() && line[value_offset] == ' ') ++value_offset;
  return {line.substr(0, 1), {}, tag, value_offset};
}

// Parses `line`, which is record number `record` of the input. Returns true
// with `fields` filled for a usable line. Returns false for a line to be
// dropped: a line of spaces only silently, any other after writing its error
// message on `out`. A cross-reference identifier on a line whose level is not
// 0 writes a warning and the line is still used.
bool ged_syntax(std::string_view line, std::int64_t record, LineFields& fields,
                LineOutput& out);

}  // namespace quorvale
