#include "filter/date_rules.h"

#include <cstdint>

namespace quorvale {
namespace {

// The first four bytes of a value as one number, so that the value's form is
// told by one compare (the compiler makes one load of it).
constexpr std::uint32_t first_four(const char* text) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace

DateForm date_form_slowly(std::string_view value) {
  // Every phrase, modifier and range is told from its first four bytes; a
  // modifier and a range end them with a period.
  if (value.size() < 4) return DateForm::kKept;
  std::uint32_t four = first_four(value.data());
  if (value[3] == '.') {
    if (four == first_four("BET."))
      // A range: a hyphen between the two dates after "BET.".
      return date_line::after_prefix(value).find('-') != std::string_view::npos
                 ? DateForm::kRange
                 : DateForm::kKept;
    if (four == first_four("BEF.") || four == first_four("AFT.") ||
        four == first_four("ABT."))
      return DateForm::kModifier;
    return DateForm::kKept;
  }
  if (value == "UNKNOWN") return DateForm::kUnknown;
  if (value == "PRIVATE") return DateForm::kPrivate;
  return DateForm::kKept;
}

namespace date_line {

void write_slowly(std::string_view level, std::string_view value, DateForm form,
                  std::string_view previous_tag, LineOutput& out) {
  write(level, value, form, previous_tag, out);
}

}  // namespace date_line

}  // namespace quorvale
