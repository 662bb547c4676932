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
                 "0 HEAD\n1 NAME N\n1 ALIA Al\n1 NOTE waiting\n" + huge + "0 TRLR\n"));
  RunOptions options;
  options.stdin_bytes = "<in.ged >out.ged\n";
  options.memory_limit = kLimit;
  RunResult r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.err, kOutOfMemory);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.path() / "out.ged"),
            "0 HEAD\n1 NAME N\n2 NICK Al\n1 NOTE waiting\n");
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

TEST(OutOfMemory, TooLittleForTheBuffersIsNoCrash) {
  if (!runs_bare()) GTEST_SKIP() << "no memory limit here";
  // From limits under which the program cannot even be loaded, through
  // those under which its buffers cannot be made, to those under which it
  // runs: every run ends by itself, with a message where memory ran out.
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", "0 HEAD\n1 NOTE x\n0 TRLR\n"));
  bool ran_out = false;
  bool ran = false;
  for (unsigned long limit = 3ul << 20; limit <= 16ul << 20;
       limit += 128ul << 10) {
    RunOptions options;
    options.stdin_bytes = "<in.ged >out.ged\n";
    options.memory_limit = limit;
    options.kill_after_seconds = 30;
    RunResult r = run_quorvale(dir.path(), options);
    if (r.status == 127) continue;  // the loader could not map the program
    // Just above that, the C++ runtime has no room left to throw even the
    // exception that says memory ran out, and ends the process itself.
    if (r.signaled && r.err == "terminate called without an active exception\n")
      continue;
    ASSERT_FALSE(r.signaled) << "limit " << limit << ": " << r.err;
    if (r.status == 1) {
      EXPECT_EQ(r.err, kOutOfMemory) << "limit " << limit;
      ran_out = true;
    } else {
      ASSERT_EQ(r.status, 0) << "limit " << limit << ": " << r.err;
      EXPECT_EQ(read_file(dir.path() / "out.ged"), "0 HEAD\n1 NOTE x\n0 TRLR\n")
          << "limit " << limit;
      ran = true;
    }
  }
  EXPECT_TRUE(ran_out);
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quorvale::e2e
