// Custom event tags: _MILT (military service), _DEG (degree) and _MDCL
// (medical) become standard EVEN events with a TYPE line one level deeper;
// the value, if any, becomes a NOTE line there.
#pragma once

#include <string_view>

#include "filter/line_output.h"

namespace quorvale {

// When `tag` is one of the three custom event tags, writes the event's lines
// for a line of level `level` (its digits) and value text `value`, and returns
// true. Returns false and writes nothing for any other tag.
bool write_custom_event(std::string_view level, std::string_view tag,
                        std::string_view value, LineOutput& out);

// False for a tag that cannot be a custom event tag: all three begin with an
// underscore, so that most lines are told apart without a call.
inline bool may_be_custom_event(std::string_view tag) {
  return tag.starts_with('_');
}

}  // namespace quorvale
