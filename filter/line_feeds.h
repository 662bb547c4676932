// Finds the line feeds of a 64-byte block at once, as a bit mask: bit i is
// set when byte i of the block is a line feed; or those of a stretch of such
// blocks in one call, with whether the stretch has a carriage return. On
// x86-64 the search uses the widest vector instructions the processor has
// (AVX2 or SSE2); elsewhere a plain loop.
#pragma once

#include <cstddef>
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

// A stretch of up to kStretchBlocks blocks, searched in one call: the line
// feeds of each block as a mask, and whether any byte is a carriage return.
inline constexpr unsigned kStretchBlocks = 64;
inline constexpr std::size_t kStretchBytes = kStretchBlocks * kFeedBlock;

// Fills masks[i] with the line feeds of the block at 64 * i of the `size`
// bytes at `bytes` (the bits past `size` clear), and returns whether any of
// the `size` bytes is a carriage return. REQUIRES: 0 < size <=
// kStretchBytes, and the bytes up to the end of the last block are readable.
using StretchFinder = bool (*)(const char* bytes, std::size_t size,
                               std::uint64_t* masks);

// The fastest stretch finder for this processor, chosen once.
StretchFinder stretch_finder();

// Every stretch finder this processor can run, the portable one first.
std::vector<StretchFinder> usable_stretch_finders();

}  // namespace quorvale
