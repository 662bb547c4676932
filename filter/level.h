// Levels as the filter writes them: plain decimal without leading zeros, exact
// at any number of digits, so that a level is never cut or wrapped around.
#pragma once

#include <cstdint>
#include <string_view>

#include "filter/check.h"
#include "filter/line_output.h"

namespace quorvale {

// True when the level digits stand for 0 (an empty level counts as 0).
bool level_is_zero(std::string_view digits);

// Writes the level, or the level plus one, without leading zeros.
// REQUIRES: `digits` holds only the digits 0 to 9.
// Inline for the common level of one digit, which is written as it is.
void put_long_level(LineOutput& out, std::string_view digits);
inline void put_level(LineOutput& out, std::string_view digits) {
  if (digits.size() == 1) {
    QUORVALE_CHECK(digits[0] >= '0' && digits[0] <= '9');
    out.put(digits[0]);
  } else
    put_long_level(out, digits);
}
void put_level_plus_one(LineOutput& out, std::string_view digits);

void put_decimal(LineOutput& out, std::int64_t number);

}  // namespace quorvale
