// A second, deliberately plain implementation of the filter: whole strings,
// no streaming, no borrowed views. The fuzzer checks the real core against it,
// so every line no rule touches must come out of both byte for byte.
#pragma once

#include <string>

namespace quorvale::fuzz {

// What the filter writes for `input`. With `read_failed`, the input is what
// arrived before a failed read: its unfinished last line is not handled.
std::string model_filter(const std::string& input, bool read_failed = false);

}  // namespace quorvale::fuzz
