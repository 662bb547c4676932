// Finds the line feeds of a 64-byte block at once, as a bit mask: bit i is
// set when byte i of the block is a line feed. On x86-64 the search uses the
// widest vector instructions the processor has; elsewhere a plain loop.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvale {

inline constexpr unsigned kFeedBlock = 64;

// REQUIRES: `block` points to kFeedBlock readable bytes.
using LineFeedFinder = std::uint64_t (*)(const char* block);

// The fastest finder for this processor, chosen once.
LineFeedFinder line_feed_finder();

// Every finder this processor can run, the portable one first: the others
// must agree with it.
std::vector<LineFeedFinder> usable_line_feed_finders();

}  // namespace quorvale
