/*
 * Splits a line from left to right, each step starting where the last one stopped, and returns a
 * verdict at the first missing or wrong part. ged_syntax() writes nothing; write_message() turns
 * its verdict into output. A misplaced identifier does not stop the parse, so its warning is
 * carried along and folded into the final verdict.
 */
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

// Each text begins with a colon to follow the banner and ends in a space, because report() puts
// the record number straight after it.
constexpr std::string_view kXrefWarning =
    ": Warning: GEDCOM xref not on level 0, record ";
constexpr std::string_view kIncompleteRecord =
    ": Error: GEDCOM incomplete record no ";
constexpr std::string_view kIncompleteIdent =
    ": Error: GEDCOM incomplete ident on record ";

// Plain loops: the runs of spaces and the fields of a line are short, and a
// loop finds their ends sooner than a call of a search function.
std::size_t skip_spaces(std::string_view line, std::size_t at) {
  while (at < line.size() && line[at] == ' ') ++at;
  return at;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void write_message(Verdict verdict, std::int64_t record, std::string_view line,
                   LineOutput& out) {
  switch (verdict) {
    case Verdict::kUsable:
    case Verdict::kBlank:
      break;
    case Verdict::kUsableWithXrefWarning:
      report(out, kXrefWarning, record, line);
      break;
    case Verdict::kLevelNotNumeric:
      report(out, ": Error: GEDCOM level is not numeric on record ", record,
             line);
      break;
    case Verdict::kIncompleteRecord:
      report(out, kIncompleteRecord, record, line);
      break;
    case Verdict::kIncompleteIdent:
      report(out, kIncompleteIdent, record, line);
      break;
    case Verdict::kXrefWarningThenIncompleteRecord:
      report(out, kXrefWarning, record, line);
      report(out, kIncompleteRecord, record, line);
      break;
    case Verdict::kXrefWarningThenIncompleteIdent:
      report(out, kXrefWarning, record, line);
      report(out, kIncompleteIdent, record, line);
      break;
  }
}

Verdict ged_syntax(std::string_view line, LineFields& fields) {
  std::size_t at = skip_spaces(line, 0);
  if (at == line.size()) return Verdict::kBlank;

  std::size_t level_start = at;
  // An '@' ends the level too, so "0@I1@ INDI" has level 0. A line that begins with '@' has an
  // empty level, which counts as 0 and brings no warning.
  while (at < line.size() && line[at] != ' ' && line[at] != '@') {
    if (!is_digit(line[at])) return Verdict::kLevelNotNumeric;
    ++at;
  }
  fields.level = line.substr(level_start, at - level_start);

  at = skip_spaces(line, at);
  if (at == line.size()) return Verdict::kIncompleteRecord;

  // Cleared here because the caller may pass fields still holding an earlier line's identifier.
  // After an error the fields may be partly filled.
  fields.xref = {};
  bool warned = false;
  if (line[at] == '@') {
    warned = !level_is_zero(fields.level);
    std::size_t close = line.find('@', at + 1);
    if (close == std::string_view::npos)
      return warned ? Verdict::kXrefWarningThenIncompleteIdent
                    : Verdict::kIncompleteIdent;
    // "@@" gives an empty identifier, the same as none.
    fields.xref = line.substr(at + 1, close - at - 1);
    at = skip_spaces(line, close + 1);
    if (at == line.size())
      return warned ? Verdict::kXrefWarningThenIncompleteRecord
                    : Verdict::kIncompleteRecord;
  }

  // The checks above leave `at` on a byte that is not a space, so the tag is never empty.
  std::size_t tag_start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  fields.tag = line.substr(tag_start, at - tag_start);
  // In "1 NAME  John" the value starts at 8. Without a value the offset is the line's size, which
  // value_text() turns into an empty view.
  fields.value_offset = skip_spaces(line, at);
  return warned ? Verdict::kUsableWithXrefWarning : Verdict::kUsable;
}

}  // namespace quorvale
