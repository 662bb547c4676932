// A write error that shows only when standard output is closed (network file
// systems, quotas) is a failed write: its message, status 1. The close is
// made to fail by a small library loaded into the binary.
#include <gtest/gtest.h>

#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

const std::string kFamily = "0 HEAD\n1 NAME N\n1 ALIA Al\n1 NOTE x\n0 TRLR\n";

enum class Form { kEightBit, kLittleEndian, kBigEndian };

// ASCII `text` in `form`: each byte a UTF-16 unit, or as it is.
std::string in_form(const std::string& text, Form form) {
  if (form == Form::kEightBit) return text;
  std::string units;
  for (char c : text) {
    units += form == Form::kBigEndian ? '\0' : c;
    units += form == Form::kBigEndian ? c : '\0';
  }
  return units;
}

TEST(ClosingStandardOutput, AFailedCloseIsAFailedWrite) {
  if (!runs_bare()) GTEST_SKIP() << "no preloaded library here";
  struct Case {
    std::string command;
    std::string out_file;         // what the output file holds afterwards
    Form form = Form::kEightBit;  // of the input, the output and that file
  } cases[] = {
      {"<in.ged >out.ged", "0 HEAD\n1 NAME N\n2 NICK Al\n1 NOTE x\n0 TRLR\n"},
      // The message follows the GEDCOM lines in the shared file, in the
      // output's encoding.
      {"<in.ged >&out.ged",
       "0 HEAD\n1 NAME N\n2 NICK Al\n1 NOTE x\n0 TRLR\n" QUORVALE_BANNER
       ": Error: write failed on standard output: Input/output error\n"},
      {"<in.ged >&out.ged",
       "0 HEAD\n1 NAME N\n2 NICK Al\n1 NOTE x\n0 TRLR\n" QUORVALE_BANNER
       ": Error: write failed on standard output: Input/output error\n",
       Form::kLittleEndian},
      {"<in.ged >>&out.ged",
       "0 HEAD\n1 NAME N\n2 NICK Al\n1 NOTE x\n0 TRLR\n" QUORVALE_BANNER
       ": Error: write failed on standard output: Input/output error\n",
       Form::kBigEndian},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", in_form(kFamily, c.form)));
    RunOptions options;
    options.stdin_bytes = c.command + "\n";
    setenv("LD_PRELOAD", QUORVALE_CLOSE_FAILS, 1);
    RunResult r = run_quorvale(dir.path(), options);
    unsetenv("LD_PRELOAD");
    EXPECT_EQ(r.status, 1) << c.command;
    if (c.command.find('&') == std::string::npos) {
      EXPECT_EQ(r.err, QUORVALE_BANNER
                ": Error: write failed on standard output: "
                "Input/output error\n")
          << c.command;
    }
    EXPECT_EQ(read_file(dir.path() / "out.ged"), in_form(c.out_file, c.form))
        << c.command;
  }
}

}  // namespace
}  // namespace quorvale::e2e
