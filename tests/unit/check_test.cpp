// A failed check names its file, line and condition, then aborts; the
// preconditions of the line output and of the levels are checked in every
// build of the tests, which link the core built with its checks.
#include <gtest/gtest.h>

#include "filter/check.h"
#include "filter/level.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSink;

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QUORVALE_CHECKS_ON)
        << "the unit tests must link the core built with its checks";
    // The death tests fork; the other threads of a test run stay out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(Check, AFailedCheckNamesItsFileLineAndConditionThenAborts) {
  int level = 3;
  EXPECT_DEATH(QUORVALE_CHECK(level < 2),
               "check_test\\.cpp:[0-9]+: check failed: level < 2");
  QUORVALE_CHECK(level == 3);  // a check that holds does nothing
}

TEST_F(Check, HoldingALineWhileOneIsHeldAborts) {
  StringSink sink;
  LineOutput out(sink);
  out.hold("1 NAME a");
  EXPECT_DEATH(out.hold("1 NAME b"), "check failed: !holding_");
  EXPECT_DEATH(out.hold_nothing(), "check failed: !holding_");
  out.release();
  out.hold_nothing();
}

TEST_F(Check, ALevelThatIsNotDigitsAborts) {
  StringSink sink;
  LineOutput out(sink);
  EXPECT_DEATH(put_level(out, "x"), "check failed");
  EXPECT_DEATH(put_level(out, "1x"), "check failed: only_digits");
  EXPECT_DEATH(put_level_plus_one(out, "-1"), "check failed: only_digits");
  put_level(out, "007");
  put_level_plus_one(out, "99");
  out.flush();
  EXPECT_EQ(sink.bytes, "7100");
}

}  // namespace
}  // namespace quorvale
