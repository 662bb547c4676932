// The line end the filter writes: the platform's own. The bytes go to the
// descriptor as they are, so a line feed inside the text is never widened.
#pragma once

#include <string_view>

namespace quorvale {

#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

}  // namespace quorvale
