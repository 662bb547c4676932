// Faults found by fuzzing, each kept as the smallest case that showed it.
// The sanitizer build (QUORVALE_SANITIZE=ON) turns a bad memory access here
// into a failure even when the bytes happen to come out right.
#include <gtest/gtest.h>

#include <string>

#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;
using testing::StringSink;
using testing::StringSource;

// A last line without a line feed that fills the input buffer exactly: the
// buffer grows for the read that finds the end, and the test for a closing
// carriage return read the old, freed buffer.
TEST(Regression, LastLineFillingTheBufferAsItGrows) {
  struct Case {
    std::string input;
    std::size_t block;
    std::string output;
  } cases[] = {
      {"0 TRLR", 6, "0 TRLR\n"},
      {"0 TRLR\r", 7, "0 TRLR\n"},
      {"1 NOTE x\n0 TRLR\r", 8, "1 NOTE x\n0 TRLR\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, c.block}) {
      EXPECT_EQ(filter_text(c.input, chunk, c.block), c.output)
          << "input " << ::testing::PrintToString(c.input) << ", block "
          << c.block << ", reads of " << chunk;
    }
  }
}

// A write fails while the line still waiting is queued as borrowed bytes
// from the loop's own copy of it; the process flushes once more on its way
// out, after the loop and its copy are gone. That flush must not read them.
TEST(Regression, FlushAfterAFailedWriteReadsNothingFreed) {
  // Reads of 9 bytes make the first line's copy; the warning of the second
  // line overflows the output buffer, whose write then fails.
  StringSource source(
      "1 NOTE a line too long to be kept inline\n1 @X@ NOTE b\n", 9);
  StringSink sink(0);
  LineInput in(source, 9);
  LineOutput out(sink, 64);
  EXPECT_EQ(run_filter(in, out).outcome, FilterResult::Outcome::kWriteFailed);
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.bytes, "");
}

}  // namespace
}  // namespace quorvale
