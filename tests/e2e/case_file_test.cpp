// The case-file reader: a mistake in it would make cases check the wrong
// bytes, so its sections, flags, escapes and refusals are tested here.
#include "case_file.h"

#include <gtest/gtest.h>

namespace quorvale::e2e {
namespace {

// Whole case texts go through parse_case, and the tests compare fields of the resulting CaseFile
// or the start of the error. The UTF-16 test passes the parsed bytes on to encode_file, since
// parsing leaves them as UTF-8. A parse that must succeed is an ASSERT, so later checks do not run
// on a half-filled case. Backslashes are doubled in the literals because the reader itself has to
// see the escapes.
TEST(CaseFile, ReadsEverySection) {
  CaseFile c;
  std::string error;
  ASSERT_TRUE(
      parse_case("# what it shows\n"
                 "#  two lines\n"
                 "--- file in.ged\n"
                 "0 HEAD\n"
                 "--- file sub/x noeol\n"
                 "a\n"
                 "b\n"
                 "--- command escaped noeol\n"
                 "<in.ged\\r\\n\n"
                 "--- stdin escaped\n"
                 "\\t\\\\\\x00\\xfF\n"
                 "--- expect stdout noeol\n"
                 "$DIR :\n"
                 "--- expect stderr\n"
                 "--- expect status\n"
                 "12\n"
                 "--- expect file out.ged escaped\n"
                 "\\x2d-- a line like a section's\n"
                 "--- expect no file gone.ged\n",
                 c, error))
      << error;
  EXPECT_EQ(c.description, "what it shows\n two lines\n");
  ASSERT_EQ(c.files.size(), 2u);
  EXPECT_EQ(c.files[0].path, "in.ged");
  EXPECT_EQ(c.files[0].bytes, "0 HEAD\n");
  EXPECT_EQ(c.files[1].path, "sub/x");
  EXPECT_EQ(c.files[1].bytes, "a\nb");
  EXPECT_EQ(c.command, "<in.ged\r\n");
  // The size is given because the NUL would otherwise end the string: tab, backslash, NUL, 0xFF
  // and the section's line feed make 5 bytes.
  EXPECT_EQ(c.stdin_rest, std::string("\t\\\0\xff\n", 5));
  EXPECT_EQ(c.expect_stdout, "$DIR :");
  // The section is there but has no lines, so standard error must be empty. Without the section
  // the field would be unset, which does not equal "" either.
  EXPECT_EQ(c.expect_stderr, "");
  EXPECT_EQ(c.expect_status, 12);
  ASSERT_EQ(c.expect_files.size(), 1u);
  // The escape \x2d keeps the line from being taken for a header and becomes a dash only when the
  // section is stored.
  EXPECT_EQ(c.expect_files[0].bytes, "--- a line like a section's\n");
  EXPECT_EQ(c.expect_no_files, std::vector<std::string>{"gone.ged"});
}

TEST(CaseFile, DefaultsAreStatusZeroAndNothingChecked) {
  CaseFile c;
  std::string error;
  ASSERT_TRUE(parse_case("--- command\n\n", c, error)) << error;
  EXPECT_EQ(c.command, "\n");
  EXPECT_EQ(c.expect_status, 0);
  EXPECT_FALSE(c.expect_stdout);
  EXPECT_FALSE(c.expect_stderr);
}

TEST(CaseFile, TurnsFileTextIntoUtf16) {
  CaseFile c;
  std::string error, bytes;
  ASSERT_TRUE(
      parse_case("--- command\n\n"
                 "--- file in.ged utf16le escaped noeol\n"
                 "\\xef\\xbb\\xbf0 \\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98"
                 "\\x80\\xed\\xa0\\x80\n"
                 "--- file cr.ged cr\na\nb\n"
                 "--- file lfcr.ged lfcr utf16be\na\n"
                 "--- file crlf.ged crlf\na\n"
                 "--- stdin lfcr\nb\nc\n"
                 "--- expect file out.ged utf16be\nA\n"
                 "--- expect file cr.out cr\nA\n"
                 "--- expect stdout crlf\nB\n",
                 c, error))
      << error;
  ASSERT_EQ(c.files.size(), 4u);
  EXPECT_EQ(c.files[1].bytes, "a\rb\r");
  EXPECT_EQ(c.files[3].bytes, "a\r\n");
  EXPECT_EQ(c.stdin_rest, "b\n\rc\n\r");
  // Expected output keeps its line feeds: the line end is applied when it
  // is compared, as the platform writes it.
  ASSERT_EQ(c.expect_files.size(), 2u);
  EXPECT_EQ(c.expect_files[1].bytes, "A\n");
  EXPECT_EQ(c.expect_files[1].line_end, "\r");
  EXPECT_EQ(c.expect_files[0].line_end, "\n");
  EXPECT_EQ(c.expect_stdout, "B\n");
  EXPECT_EQ(c.expect_stdout_line_end, "\r\n");
  // lfcr has made the text "a\n\r" by now, so three units give six bytes, high byte first.
  ASSERT_TRUE(encode_file(c.files[2].bytes, c.files[2].encoding, bytes, error));
  EXPECT_EQ(bytes, std::string("\0a\0\n\0\r", 6));
  EXPECT_EQ(c.files[0].encoding, FileEncoding::kUtf16LittleEndian);
  ASSERT_TRUE(encode_file(c.files[0].bytes, c.files[0].encoding, bytes, error));
  // The first two bytes come from the byte order mark spelled out in the case; encode_file adds
  // none. Then "0", space, U+00E9 and U+20AC take one unit each, U+1F600 two and the lone
  // surrogate one: 8 units, 16 bytes.
  EXPECT_EQ(bytes, std::string("\xFF\xFE"
                               "0\0 \0\xE9\0\xAC\x20"
                               "\x3D\xD8\x00\xDE\x00\xD8",
                               16));
  ASSERT_TRUE(encode_file(c.expect_files[0].bytes, c.expect_files[0].encoding,
                          bytes, error));
  EXPECT_EQ(bytes, std::string("\0A\0\n", 4));
}

TEST(CaseFile, RefusesBrokenFiles) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"--- stdin\nx\n", "no command section"},
      {"--- command\nx", "the case file does not end in a line feed"},
      {"x\n--- command\n\n", "line 1: text before the first section"},
      {"--- command\n\n--- expect sdout\n", "line 3: unknown section"},
      {"--- command eol\n\n", "line 1: unknown flag 'eol'"},
      {"--- file\n--- command\n\n", "line 1: section 'file' needs a path"},
      {"--- command escaped\n\\q\n", "at the end: unknown escape \\q"},
      {"--- command escaped\n\\x4\n", "at the end: \\x needs two hex digits"},
      {"--- command\n\n--- expect status\nzero\n--- stdin\n",
       "line 5: status is not a number: 'zero'"},
      {"--- command noeol\n", "at the end: noeol on an empty section"},
      {"--- command utf16le\n\n", "line 1: unknown flag 'utf16le'"},
      {"--- command\n\n--- expect stderr cr\n", "line 3: unknown flag 'cr'"},
      {"--- command\n\n--- file a utf16be escaped\n\\xff\n",
       "at the end: no UTF-8 text at byte 0"},
  };
  for (const auto& c : cases) {
    CaseFile parsed;
    std::string error;
    EXPECT_FALSE(parse_case(c.text, parsed, error)) << c.text;
    // Only the start is compared, so an entry may leave out the tail, as "unknown section" does
    // with the quoted header.
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << "\ngave: " << error;
  }
}

}  // namespace
}  // namespace quorvale::e2e
