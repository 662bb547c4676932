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

// A line written in place, in a Room, takes only the common level of one
// digit, and for the level plus one a digit below 9: is_short_level() and
// is_short_level_plus_one() tell them, and put_level() and
// put_level_plus_one() write them there.
// REQUIRES (of those two): the level tested true.
inline bool is_short_level(std::string_view digits) {
  return digits.size() == 1;
}
inline bool is_short_level_plus_one(std::string_view digits) {
  return digits.size() == 1 && digits[0] != '9';
}
inline void put_level(Room& room, std::string_view digits) {
  QUORVALE_CHECK(is_short_level(digits) && digits[0] >= '0' &&
                 digits[0] <= '9');
  room.put(digits[0]);
}
inline void put_level_plus_one(Room& room, std::string_view digits) {
  QUORVALE_CHECK(is_short_level_plus_one(digits) && digits[0] >= '0');
  room.put(static_cast<char>(digits[0] + 1));
}

void put_decimal(LineOutput& out, std::int64_t number);

}  // namespace quorvale
