// Filters a large input in blocks on several threads. The input is cut into
// blocks at line boundaries; each thread filters its blocks with the same
// record loop into its own buffer and, when its turn comes, writes them in
// input order, filling in what depends on the blocks before. The output, the
// messages and their record numbers are byte for byte those of one run over
// the whole input.
//
// How the threads share the work: a thread that has written its block takes
// the next block number. Three turns go from block to block in input order:
// the read turn (read the block's bytes), the state turn (carry the state on)
// and the write turn (write the block). A thread whose turn is more than one
// block away sleeps through most of the turns before (as long as they
// usually last), then waits spinning a short while, unless the system has
// been seen giving its processor to other work (a busy machine, a CPU
// quota): then it sleeps at once. A thread whose
// cycle from block to block lasts longer than one thread alone would take
// for the blocks of all stops taking blocks: fewer threads go faster there.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "filter/byte_io.h"
#include "filter/line_end.h"
#include "filter/record_loop.h"

namespace quorvale {

// The input: `head` (bytes already read ahead), then `stream` to its end,
// read a block at a time by the threads in turn (a regular file as a pipe:
// the reads overlap the writes of the blocks before).
struct BlockInput {
  std::string_view head;
  ByteSource* stream = nullptr;
};

// Filters `input`, plain 8-bit text (which can be cut at any line feed), in
// blocks of `block_size` bytes on `threads` threads onto `sink`, every line
// written ended with `line_end` (1 or 2 bytes). Returns the outcome as
// run_filter() does; a failed write stops all threads at once.
// Each thread's buffers are allocated, and room for what it allocates on
// the way is checked, before any thread starts: fewer threads run where
// memory is short, and where not even one fits the result is empty and
// nothing has been read or written. Memory that runs out all the same ends
// the run with kOutOfMemory, after the blocks before are written.
// The parser's messages go among the output, or to `messages` when it is not
// null: one thread at a time calls it, in input order.
std::optional<FilterResult> filter_in_blocks(
    const BlockInput& input, ByteSink& sink, unsigned threads,
    std::size_t block_size, std::string_view line_end = kLineEnd,
    MessageWriter* messages = nullptr);

}  // namespace quorvale
