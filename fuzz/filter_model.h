// A second, deliberately plain implementation of the filter: whole strings,
// no streaming, no borrowed views, UTF-16 taken as a string of code units.
// The fuzzer checks the real core against it, so every line no rule touches
// must come out of both byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace quorvale::fuzz {

// What the filter writes for `input`, every line ended with `line_end`, or
// when it is empty as the input's first line ends (CR LF, CR, LF CR or LF;
// LF when no line has an end). With `read_failed`, the input is what arrived
// before a failed read: its unfinished last line is not handled. With
// `messages`, the parser's messages are not among the output: they are
// appended there as the filter mode writes them on standard error, for the
// input "-", each line ended by "\n" (a UTF-16 line as UTF-8).
std::string model_filter(const std::string& input, bool read_failed = false,
                         std::string_view line_end = {},
                         std::string* messages = nullptr);

}  // namespace quorvale::fuzz
