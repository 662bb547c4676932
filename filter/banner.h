// The program's name and version, the first field of every message it writes.
#pragma once

#include <string_view>

#include "filter/version.h"  // made by the build

// As a string literal, for texts joined to it at compile time.
#define QUORVALE_BANNER "Quorvale v" QUORVALE_VERSION

namespace quorvale {

inline constexpr std::string_view kVersion = QUORVALE_VERSION;
inline constexpr std::string_view kBanner = QUORVALE_BANNER;

}  // namespace quorvale
