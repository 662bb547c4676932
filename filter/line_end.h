// The line ends the program writes. Its own texts (the shell's messages, the
// end message) end in the platform's line end. The filter's output ends every
// line as the input's first line ends, so that each line no rule touches
// comes out byte for byte; on Windows, where programs expect CR LF, every
// line ends in CR LF as ever. The bytes go to the descriptor as they are, so
// a line feed inside the text is never widened.
#pragma once

#include <string_view>

namespace quorvale {

#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr bool kOutputKeepsInputLineEnd = false;
#else
inline constexpr std::string_view kLineEnd = "\n";
inline constexpr bool kOutputKeepsInputLineEnd = true;
#endif

// The line end of the filter's output for an input whose first line ends in
// `input_line_end`.
constexpr std::string_view output_line_end(std::string_view input_line_end) {
  return kOutputKeepsInputLineEnd ? input_line_end : kLineEnd;
}

}  // namespace quorvale
