/*
 * Runs tables of well-formed and malformed lines through the line parser and checks the split
 * fields, whether the line is usable, and the exact text of the messages. Both tests go through
 * parse(), which calls ged_syntax(), holds ged_syntax_in_buffer() to the same result on copies of
 * the line, and then turns the verdict into messages collected in memory. A disagreement between
 * the two parsers therefore fails inside parse(), before the tables are compared.
 */
#include "filter/ged_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "filter/banner.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSink;

// The expected messages below spell this number out as 12, so the two must change together.
constexpr std::int64_t kRecord = 12;

// The fields are views into the line given to parse(), so that line must outlive this result; the
// tables in the tests keep it alive.
struct Parsed {
  bool usable;
  LineFields fields;
  std::string messages;
};

// Where `part` lies in `whole`, and how long it is.
std::pair<std::ptrdiff_t, std::size_t> place(std::string_view part,
                                             std::string_view whole) {
  // An empty part may point nowhere in the line, so its pointer is not subtracted and it counts as
  // place 0.
  return {part.empty() ? 0 : part.data() - whole.data(), part.size()};
}

// Parses `line`, and checks that the parser of lines in a buffer gives the
// same, whatever bytes follow the line.
Parsed parse(std::string_view line) {
  StringSink sink;
  LineOutput out(sink);
  Parsed p;
  Verdict verdict = ged_syntax(line, p.fields);
  // The bytes past the end must not count: after "0 @I1 INDI" an '@' must not close the ident, and
  // after "1 A" an 'x' must not lengthen the tag.
  for (char after : {' ', '\0', '\n', '@', 'x'}) {
    std::string buffer = std::string(line) + std::string(8, after);
    std::string_view copy = std::string_view(buffer).substr(0, line.size());
    LineFields fields;
    EXPECT_EQ(ged_syntax_in_buffer(copy, fields), verdict)
        << ::testing::PrintToString(std::string(line));
    // For a dropped line only the verdict has to agree, not the fields.
    if (!is_usable(verdict)) continue;
    // The two parsers return views into different storage, so offsets are compared; equal text at
    // a wrong place would fail too.
    EXPECT_EQ(place(fields.level, copy), place(p.fields.level, line));
    EXPECT_EQ(place(fields.xref, copy), place(p.fields.xref, line));
    EXPECT_EQ(place(fields.tag, copy), place(p.fields.tag, line));
    EXPECT_EQ(fields.value_offset, p.fields.value_offset);
  }
  p.usable = is_usable(verdict);
  write_message(verdict, kRecord, line, out);
  // The output is buffered, so the sink is complete only after this.
  out.flush();
  p.messages = sink.bytes;
  return p;
}

TEST(GedSyntax, SplitsWellFormedLines) {
  struct Case {
    std::string line;
    std::string level, xref, tag;
    // Counted from the front of the whole line, past the run of blanks after the tag: "1 NAME
    // John" gives 10. Without a value it is the line's length, as 9 for "0 HEAD   ".
    std::size_t value_offset;
    // A warned line stays usable. Level "00" and a missing level do not warn, while "1 @F1@ FAMC"
    // does.
    bool warning;
  } cases[] = {
      {"0 HEAD", "0", "", "HEAD", 6, false},
      {"1 NAME John /Smith/", "1", "", "NAME", 7, false},
      {"  1 NAME John /Smith/", "1", "", "NAME", 9, false},
      {"0 @I1@ INDI", "0", "I1", "INDI", 11, false},
      {"0@I1@INDI", "0", "I1", "INDI", 9, false},
      {"@I1@ INDI", "", "I1", "INDI", 9, false},
      {"00 @I1@ INDI", "00", "I1", "INDI", 12, false},
      {"007 NOTE x", "007", "", "NOTE", 9, false},
      {"12 CONT text", "12", "", "CONT", 8, false},
      {"1 @F1@ FAMC", "1", "F1", "FAMC", 11, true},
      {"1 FAMC @F1@", "1", "", "FAMC", 7, false},
      {"0 @I 1@ INDI", "0", "I 1", "INDI", 12, false},
      {"0 @@ INDI", "0", "", "INDI", 9, false},
      {"1 @X@ @Y@", "1", "X", "@Y@", 9, true},
      {"0 HEAD@X", "0", "", "HEAD@X", 8, false},
      {"0 HEAD   ", "0", "", "HEAD", 9, false},
      {"2 DATE  BET.  1900 - 1910", "2", "", "DATE", 8, false},
      {"1 ABCDEFGHI x", "1", "", "ABCDEFGHI", 12, false},
      // Tags whose end falls at each place of the 8 bytes searched at once.
      {"1 ABCDEFGH x", "1", "", "ABCDEFGH", 11, false},
      {"1 ABCDEFG x", "1", "", "ABCDEFG", 10, false},
      {"1 ABCDEFGHIJKLMNOP", "1", "", "ABCDEFGHIJKLMNOP", 18, false},
      {"1 A! B", "1", "", "A!", 5, false},
      {"1 A", "1", "", "A", 3, false},
      {"1 NAME John  Smith", "1", "", "NAME", 7, false},
      {"1 NAME    John", "1", "", "NAME", 10, false},
      {"1 NAME\tJohn", "1", "", "NAME\tJohn", 11, false},
      // Tags and levels of any length are kept whole.
      {"1 " + std::string(400, 'T') + " v", "1", "", std::string(400, 'T'), 403,
       false},
      {"99999999999999999999 NOTE", "99999999999999999999", "", "NOTE", 25,
       false},
      {std::string("1 NO\0TE v", 9), "1", "", std::string("NO\0TE", 5), 8,
       false},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.line);
    std::string context = ::testing::PrintToString(c.line);
    // Stops here because the fields of a dropped line are not worth comparing.
    ASSERT_TRUE(p.usable) << context;
    EXPECT_EQ(p.fields.level, c.level) << context;
    EXPECT_EQ(p.fields.xref, c.xref) << context;
    EXPECT_EQ(p.fields.tag, c.tag) << context;
    EXPECT_EQ(p.fields.value_offset, c.value_offset) << context;
    std::string warning =
        c.warning ? std::string(kBanner) +
                        ": Warning: GEDCOM xref not on level 0, record 12\n" +
                        c.line + "\n"
                  : "";
    EXPECT_EQ(p.messages, warning) << context;
  }
}

TEST(GedSyntax, DropsMalformedLinesWithTheirMessages) {
  const std::string level =
      QUORVALE_BANNER ": Error: GEDCOM level is not numeric on record 12\n";
  const std::string record =
      QUORVALE_BANNER ": Error: GEDCOM incomplete record no 12\n";
  const std::string ident =
      QUORVALE_BANNER ": Error: GEDCOM incomplete ident on record 12\n";
  const std::string warning =
      QUORVALE_BANNER ": Warning: GEDCOM xref not on level 0, record 12\n";
  struct Case {
    std::string line;
    std::vector<std::string> messages;  // each followed by the line itself
  } cases[] = {
      {"   ", {}},
      {"0", {record}},
      {"0   ", {record}},
      {"0 @I1@", {record}},
      {"@I1@", {record}},
      {"@I1@   ", {record}},
      {"1 @X@", {warning, record}},
      {"0 @I1 INDI", {ident}},
      {"1 @I1 INDI", {warning, ident}},
      {"@", {ident}},
      {"@ HEAD", {ident}},
      {"A HEAD", {level}},
      {"0A HEAD", {level}},
      {"0HEAD", {level}},
      {"-1 HEAD", {level}},
      {"1.5 NAME", {level}},
      {"1\tNAME x", {level}},
      {"\t0 HEAD", {level}},
      {"\r0 HEAD", {level}},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.line);
    std::string expected;
    // The line is repeated after each message, so "1 @X@" expects the warning, the line, the
    // record error and the line again. A blank line expects no output.
    for (const std::string& m : c.messages) expected += m + c.line + "\n";
    EXPECT_FALSE(p.usable) << ::testing::PrintToString(c.line);
    EXPECT_EQ(p.messages, expected) << ::testing::PrintToString(c.line);
  }
}

}  // namespace
}  // namespace quorvale
