#include "filter/ged_syntax.h"

#include "filter/banner.h"
#include "filter/level.h"

namespace quorvale {
namespace {

void report(LineOutput& out, std::string_view what, std::int64_t record,
            std::string_view line) {
  out.put(kBanner);
  out.put(what);
  put_decimal(out, record);
  out.put('\n');
  out.put(line);
  out.put('\n');
}

std::size_t skip_spaces(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  return at;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads what stands before the tag: leading spaces, the level and a cross-
// reference identifier. Returns false for a line to be dropped, after writing
// its message (none for a line of spaces only); else leaves `at` on the tag.
bool parse_head(std::string_view line, std::int64_t record, LineFields& fields,
                LineOutput& out, std::size_t& at) {
  at = skip_spaces(line, 0);
  if (at == line.size()) return false;

  std::size_t level_start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '@') {
    if (!is_digit(line[at])) {
      report(out, ": Error: GEDCOM level is not numeric on record ", record,
             line);
      return false;
    }
    ++at;
  }
  fields.level = line.substr(level_start, at - level_start);

  at = skip_spaces(line, at);
  if (at == line.size()) {
    report(out, ": Error: GEDCOM incomplete record no ", record, line);
    return false;
  }

  fields.xref = {};
  if (line[at] == '@') {
    if (!level_is_zero(fields.level)) {
      report(out, ": Warning: GEDCOM xref not on level 0, record ", record,
             line);
    }
    std::size_t close = line.find('@', at + 1);
    if (close == std::string_view::npos) {
      report(out, ": Error: GEDCOM incomplete ident on record ", record, line);
      return false;
    }
    fields.xref = line.substr(at + 1, close - at - 1);
    at = skip_spaces(line, close + 1);
    if (at == line.size()) {
      report(out, ": Error: GEDCOM incomplete record no ", record, line);
      return false;
    }
  }
  return true;
}

}  // namespace

bool ged_syntax(std::string_view line, std::int64_t record, LineFields& fields,
                LineOutput& out) {
  std::string_view usual = usual_tag(line);
  if (!usual.empty()) {
    // Most lines read "1 TAG value"; the steps below come to this for them.
    fields = usual_fields(line, usual);
    return true;
  }
  std::size_t at = 0;
  if (!parse_head(line, record, fields, out, at)) return false;

  std::size_t tag_end = line.find(' ', at);
  if (tag_end == std::string_view::npos) tag_end = line.size();
  fields.tag = line.substr(at, tag_end - at);
  fields.value_offset = skip_spaces(line, tag_end);
  return true;
}

}  // namespace quorvale
