// The program's name and version, the first field of every message it writes.
#pragma once

#include <string_view>

namespace quorvale {

inline constexpr std::string_view kBanner = "Quorvale v1.2.1";

}  // namespace quorvale
