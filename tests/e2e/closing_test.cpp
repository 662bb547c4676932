// A write error that shows only when standard output is closed (network file
// systems, quotas) is a failed write: its message, status 1. The close is
// made to fail by a small library loaded into the binary.
#include <gtest/gtest.h>

#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

const std::string kFamily = "0 HEAD\n1 ALIA Al\n1 NOTE x\n0 TRLR\n";

TEST(ClosingStandardOutput, AFailedCloseIsAFailedWrite) {
  if (!runs_bare()) GTEST_SKIP() << "no preloaded library here";
  struct Case {
    std::string command;
    std::string out_file;  // what the output file holds afterwards
  } cases[] = {
      {"<in.ged >out.ged", "2 NICK Al\n0 HEAD\n1 NOTE x\n0 TRLR\n"},
      // The message follows the GEDCOM lines in the shared file.
      {"<in.ged >&out.ged",
       "2 NICK Al\n0 HEAD\n1 NOTE x\n0 TRLR\n" QUORVALE_BANNER
       ": Error: write failed on standard output: Input/output error\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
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
    EXPECT_EQ(read_file(dir.path() / "out.ged"), c.out_file) << c.command;
  }
}

}  // namespace
}  // namespace quorvale::e2e
