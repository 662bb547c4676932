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
  out.end_line();
  out.put(line);
  out.end_line();
}

// Plain loops: the runs of spaces and the fields of a line are short, and a
// loop finds their ends sooner than a call of a search function.
std::size_t skip_spaces(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  return at;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ged_syntax_slowly(std::string_view line, std::int64_t record,
                       LineFields& fields, LineOutput& out) {
  std::size_t at = skip_spaces(line, 0);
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

  std::size_t tag_start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  fields.tag = line.substr(tag_start, at - tag_start);
  fields.value_offset = skip_spaces(line, at);
  return true;
}

}  // namespace quorvale
