// Out of memory, run through the real binary under a limit on the memory it
// may map (ulimit -v): a line or a command line larger than that is no crash.
// The lines before it and the line still waiting are written, then the read
// is reported as failed, with status 1.
#include <gtest/gtest.h>

#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

constexpr unsigned long kLimit = 64ul << 20;
const std::string kOutOfMemory = QUORVALE_BANNER
    ": Error: read failed on standard input: Cannot allocate "
    "memory\n";

TEST(OutOfMemory, ALineLargerThanMemory) {
  if (!runs_bare()) GTEST_SKIP() << "no memory limit here";
  TempFolder dir;
  std::string huge = "1 NOTE " + std::string(2 * kLimit, 'x') + "\n";
  ASSERT_TRUE(
      write_file(dir.path() / "in.ged",
                 "0 HEAD\n1 ALIA Al\n1 NOTE waiting\n" + huge + "0 TRLR\n"));
  RunOptions options;
  options.stdin_bytes = "<in.ged >out.ged\n";
  options.memory_limit = kLimit;
  RunResult r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.err, kOutOfMemory);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.path() / "out.ged"),
            "2 NICK Al\n0 HEAD\n1 NOTE waiting\n");
}

TEST(OutOfMemory, ACommandLineLargerThanMemory) {
  if (!runs_bare()) GTEST_SKIP() << "no memory limit here";
  TempFolder dir;
  RunOptions options;
  options.stdin_bytes =
      "<in.ged " + std::string(2 * kLimit, 'w') + "\n0 HEAD\n";
  options.memory_limit = kLimit;
  RunResult r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.out, prompt_in(dir.path()));
  EXPECT_EQ(r.err, kOutOfMemory);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace quorvale::e2e
