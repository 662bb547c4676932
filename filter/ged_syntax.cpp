/*
 * Reads a line in one pass from left to right, and separately turns the resulting verdict into
 * message text. The parser writes nothing: the caller passes its verdict on to one of the two
 * writers, with the same line and record number. Both writers take their wording and order from
 * one table, so the two forms differ only in layout. The fields are views, so the line's bytes
 * must outlive them.
 */
#include "filter/ged_syntax.h"

#include <string>

#include "filter/banner.h"
#include "filter/level.h"

namespace quorvale {
namespace {

// One message: its words, and what joins them to the record number in the
// output's form.
struct Message {
  std::string_view words;
  std::string_view before_record;
};

constexpr Message kLevelNotNumeric = {"Error: GEDCOM level is not numeric",
                                      " on record "};
constexpr Message kXrefWarning = {"Warning: GEDCOM xref not on level 0",
                                  ", record "};
constexpr Message kIncompleteRecord = {"Error: GEDCOM incomplete record",
                                       " no "};
constexpr Message kIncompleteIdent = {"Error: GEDCOM incomplete ident",
                                      " on record "};

// The messages `verdict` calls for, in order: none, one or two.
struct Messages {
  const Message* first = nullptr;
  const Message* second = nullptr;
};

// The pointers stay valid after the return because the messages are constants of static lifetime.
// The warning goes first, as the writers keep this order.
Messages messages_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::kUsable:
    case Verdict::kBlank:
      break;
    case Verdict::kUsableWithXrefWarning:
      return {&kXrefWarning};
    case Verdict::kLevelNotNumeric:
      return {&kLevelNotNumeric};
    case Verdict::kIncompleteRecord:
      return {&kIncompleteRecord};
    case Verdict::kIncompleteIdent:
      return {&kIncompleteIdent};
    case Verdict::kXrefWarningThenIncompleteRecord:
      return {&kXrefWarning, &kIncompleteRecord};
    case Verdict::kXrefWarningThenIncompleteIdent:
      return {&kXrefWarning, &kIncompleteIdent};
  }
  return {};
}

void report(LineOutput& out, const Message& message, std::int64_t record,
            std::string_view line) {
  out.put(kBanner);
  out.put(": ");
  out.put(message.words);
  out.put(message.before_record);
  put_decimal(out, record);
  out.end_line();
  out.put(line);
  out.end_line();
}

// The record number stands in the prefix, so before_record is left out: record 12 of a.ged gives
// "quorvale: a.ged:12: Error: GEDCOM incomplete record".
void append_apart(const Message& message, std::int64_t record,
                  std::string_view line, std::string_view name,
                  std::string_view line_end, std::string& text) {
  text += "quorvale: ";
  text += name;
  text += ':';
  text += std::to_string(record);
  text += ": ";
  text += message.words;
  text += line_end;
  text += "  ";
  text += line;
  text += line_end;
}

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
  Messages messages = messages_of(verdict);
  if (messages.first != nullptr) report(out, *messages.first, record, line);
  if (messages.second != nullptr) report(out, *messages.second, record, line);
}

void append_message_apart(Verdict verdict, std::int64_t record,
                          std::string_view line, std::string_view name,
                          std::string_view line_end, std::string& text) {
  Messages messages = messages_of(verdict);
  if (messages.first != nullptr)
    append_apart(*messages.first, record, line, name, line_end, text);
  if (messages.second != nullptr)
    append_apart(*messages.second, record, line, name, line_end, text);
}

Verdict ged_syntax(std::string_view line, LineFields& fields) {
  std::size_t at = skip_spaces(line, 0);
  if (at == line.size()) return Verdict::kBlank;

  std::size_t level_start = at;
  // Stopping at @ lets "0@I1@ INDI" parse without a space. A line that starts with @ gets an empty
  // level.
  while (at < line.size() && line[at] != ' ' && line[at] != '@') {
    if (!is_digit(line[at])) return Verdict::kLevelNotNumeric;
    ++at;
  }
  fields.level = line.substr(level_start, at - level_start);

  at = skip_spaces(line, at);
  if (at == line.size()) return Verdict::kIncompleteRecord;

  // Cleared so that fields reused from an earlier line don't keep its identifier.
  fields.xref = {};
  bool warned = false;
  if (line[at] == '@') {
    // Only remembered here, since an error found further on must be returned together with the
    // warning.
    warned = !level_is_zero(fields.level);
    // The search passes over spaces, so an identifier may contain them. If the opening @ is the
    // line's last byte, it finds nothing.
    std::size_t close = line.find('@', at + 1);
    if (close == std::string_view::npos)
      return warned ? Verdict::kXrefWarningThenIncompleteIdent
                    : Verdict::kIncompleteIdent;
    // In "0 @I1@ INDI" at is 2 and close is 5, which gives the two bytes "I1".
    fields.xref = line.substr(at + 1, close - at - 1);
    at = skip_spaces(line, close + 1);
    if (at == line.size())
      return warned ? Verdict::kXrefWarningThenIncompleteRecord
                    : Verdict::kIncompleteRecord;
  }

  // A byte other than a space is certain here, so the tag is never empty.
  std::size_t tag_start = at;
  while (at < line.size() && line[at] != ' ') ++at;
  fields.tag = line.substr(tag_start, at - tag_start);
  // Without a value this is the line's size, which value_text() turns into an empty view. "1 NAME
  // John" gives 7.
  fields.value_offset = skip_spaces(line, at);
  return warned ? Verdict::kUsableWithXrefWarning : Verdict::kUsable;
}

}  // namespace quorvale
