// Faults found by fuzzing, each kept as the smallest case that showed it.
// The sanitizer build (QUORVALE_SANITIZE=ON) turns a bad memory access here
// into a failure even when the bytes happen to come out right.
#include <gtest/gtest.h>

#include <string>

#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;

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
      {"\xEF\xBB" "1 _M\xBF" "D0", 9,
       "Quorvale v1.2.1: Error: GEDCOM level is not numeric on record 1\n"
       "\xEF\xBB" "1 _M\xBF" "D0\n"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, c.block}) {
      EXPECT_EQ(filter_text(c.input, chunk, c.block), c.output)
          << "input " << ::testing::PrintToString(c.input) << ", block "
          << c.block << ", reads of " << chunk;
    }
  }
}

}  // namespace
}  // namespace quorvale
