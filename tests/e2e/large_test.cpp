// Generated input too big for a case file, run through the real binary:
// lines of 100,000 characters and a few megabytes of records, from a file
// and through a pipe.
#include <gtest/gtest.h>

#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

constexpr std::size_t kLongLine = 100'000;
constexpr std::string_view kPrompt = "Enter command (file paths relative to ";
constexpr std::string_view kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";

// `head` followed by copies of `unit` up to `size` characters in all.
std::string filled(std::string_view head, std::string_view unit,
                   std::size_t size) {
  std::string text(head);
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

std::string prompt(const TempFolder& folder) {
  return std::string(kPrompt) + shown_directory(folder.path()) + ") :";
}

struct LongLineCase {
  const char* what;
  std::string line;      // the long line, without its line end
  std::string expected;  // what it gives, line ends included
};

TEST(LongLines, PassWholeThroughEveryRule) {
  std::string note = filled("1 NOTE ", "abcdefghij ", kLongLine);
  std::string alia = filled("1 ALIA ", "Jo/hn /Smi/th/ ", kLongLine);
  std::string date = filled("2 DATE BEF. ", "1900 ", kLongLine);
  std::string mdcl = filled("1 _MDCL ", "Boston  ", kLongLine);
  std::string tag = filled("1 ", "T", kLongLine);
  std::string bad = filled("X", "x", kLongLine);
  const LongLineCase cases[] = {
      {"ordinary line", note, "0 HEAD\n" + note + "\n"},
      {"ALIA line", alia, "0 HEAD\n" + alia + "\n"},
      {"DATE line", date, "0 HEAD\n2 DATE BEF " + date.substr(12) + "\n"},
      {"_MDCL line", mdcl,
       "0 HEAD\n1 EVEN\n2 TYPE Medical\n2 NOTE " + mdcl.substr(8) + "\n"},
      {"long tag", tag, "0 HEAD\n" + tag + "\n"},
      {"malformed line", bad,
       QUORVALE_BANNER ": Error: GEDCOM level is not numeric on record 2\n" +
           bad + "\n0 HEAD\n"},
  };
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.line.size(), kLongLine);
    for (std::string_view end : {"\n", "\r\n"}) {
      TempFolder folder;
      ASSERT_TRUE(
          write_file(folder.path() / "in.ged",
                     "0 HEAD\n" + c.line + std::string(end) + "0 TRLR\n"));
      RunOptions options;
      options.stdin_bytes = "<in.ged >out.ged\n";
      RunResult result = run_quorvale(folder.path(), options);
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, prompt(folder));
      EXPECT_EQ(result.err, platform_text(kEnded));
      std::string want = platform_text(c.expected + "0 TRLR\n");
      std::string got = read_file(folder.path() / "out.ged").value_or("");
      // Whole-file equality; only sizes are printed to keep failures short.
      EXPECT_TRUE(got == want)
          << "expected " << want.size() << " bytes, got " << got.size();
    }
  }
}

// A few megabytes of records with CR LF line ends, their lengths varying so
// that line ends and CRs fall at every place of the program's read blocks.
// The output keeps CR LF, the last line's missing one included.
struct Records {
  std::string input;
  std::string output;
};

Records many_records() {
  Records r;
  r.input = "0 HEAD\r\n";
  r.output = "0 HEAD\n";
  for (int n = 1; r.input.size() < 3'000'000; ++n) {
    std::string id = "@I" + std::to_string(n) + "@";
    r.input += "0 " + id + " INDI\r\n1 NAME Ann /Lee/\r\n" +
               "1 ALIA Annie /Lee/\r\n1 OCCU Weaver\r\n" +
               "2 DATE BET. 1880-1890\r\n";
    r.output += "0 " + id + " INDI\n1 NAME Ann /Lee/\n2 NICK Annie Lee\n" +
                "1 OCCU Weaver\n2 DATE FROM 1880 TO 1890\n";
  }
  r.input += "0 TRLR";  // no line end at all
  r.output += "0 TRLR\n";
  return r;
}

TEST(ManyRecords, FromAFile) {
  Records records = many_records();
  TempFolder folder;
  ASSERT_TRUE(write_file(folder.path() / "in.ged", records.input));
  RunOptions options;
  options.stdin_bytes = "<in.ged >out.ged\n";
  RunResult result = run_quorvale(folder.path(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, platform_text(kEnded));
  std::string want = output_text(records.output, "\r\n");
  std::string got = read_file(folder.path() / "out.ged").value_or("");
  EXPECT_TRUE(got == want) << "expected " << want.size() << " bytes, got "
                           << got.size();
}

TEST(ManyRecords, ThroughAPipeAfterTheCommandLine) {
  Records records = many_records();
  TempFolder folder;
  RunOptions options;
  options.stdin_bytes = ">out.ged\r\n" + records.input;
  options.stdin_as_pipe = true;
  RunResult result = run_quorvale(folder.path(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, prompt(folder));
  EXPECT_EQ(result.err, platform_text(kEnded));
  std::string want = output_text(records.output, "\r\n");
  std::string got = read_file(folder.path() / "out.ged").value_or("");
  EXPECT_TRUE(got == want) << "expected " << want.size() << " bytes, got "
                           << got.size();
}

}  // namespace
}  // namespace quorvale::e2e
