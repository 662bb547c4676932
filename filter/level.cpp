/*
 * Works on levels as text rather than as numbers, which is why no count of digits can overflow.
 * Leading zeros are dropped first, and the rest goes to the output in pieces, without a buffer of
 * its own.
 */
#include "filter/level.h"

#include <charconv>
#include <string>

#include "filter/check.h"

namespace quorvale {
namespace {

[[maybe_unused]] bool only_digits(std::string_view digits) {
  return digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// An empty level or one of zeros only becomes "0", so the result always has a digit.
std::string_view without_leading_zeros(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view("0")
                                         : digits.substr(first);
}

}  // namespace

bool level_is_zero(std::string_view digits) {
  return digits.find_first_not_of('0') == std::string_view::npos;
}

void put_long_level(LineOutput& out, std::string_view digits) {
  QUORVALE_CHECK(only_digits(digits));
  out.put(without_leading_zeros(digits));
}

void put_level_plus_one(LineOutput& out, std::string_view digits) {
  QUORVALE_CHECK(only_digits(digits));
  std::string_view level = without_leading_zeros(digits);
  // Add one by hand from the last digit: the carry runs through the trailing
  // nines, which become zeros, and a level of nines only grows a digit.
  std::size_t last = level.find_last_not_of('9');
  // The digits before the trailing nines: 1299 keeps 2, writes "1", then "3", then two zeros. 099
  // becomes 99, keeps 0 and gives 100.
  std::size_t kept = last == std::string_view::npos ? 0 : last + 1;
  if (kept == 0) {
    out.put('1');
  } else {
    out.put(level.substr(0, kept - 1));
    out.put(static_cast<char>(level[kept - 1] + 1));
  }
  static constexpr std::string_view kZeros =
      "0000000000000000000000000000000000000000";
  for (std::size_t nines = level.size() - kept; nines > 0;) {
    std::size_t n = nines < kZeros.size() ? nines : kZeros.size();
    out.put(kZeros.substr(0, n));
    nines -= n;
  }
}

void put_decimal(LineOutput& out, std::int64_t number) {
  // The longest 64-bit number takes 20 characters with its sign, so the conversion cannot run out
  // of room. to_chars() adds no terminating null; the length comes from its end pointer.
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, number);
  out.put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
}

}  // namespace quorvale
