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
  std::string_view level;        // the level's digits as written; empty means 0
  std::string_view xref;         // between the two @, empty when there is none
  std::string_view tag;          // at least one byte, never a space
  std::size_t value_offset = 0;  // where the value text starts in the line
};

// The value text of `line`: from the value offset to the end, trailing spaces
// included.
inline std::string_view value_text(std::string_view line,
                                   const LineFields& fields) {
  return line.substr(fields.value_offset);
}

// Parses `line`, which is record number `record` of the input. Returns true
// with `fields` filled for a usable line. Returns false for a line to be
// dropped: a line of spaces only silently, any other after writing its error
// message on `out`. A cross-reference identifier on a line whose level is not
// 0 writes a warning and the line is still used.
bool ged_syntax(std::string_view line, std::int64_t record, LineFields& fields,
                LineOutput& out);

}  // namespace quorvale
