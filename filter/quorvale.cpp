#include "filter/quorvale.h"

#include <algorithm>
#include <optional>

#include "filter/line_end.h"
#include "filter/text_filter.h"

namespace quorvale {
namespace {

// Blocks of a regular file are filtered side by side, each block this
// large, once the input is large enough to pay for the threads: on one
// thread for each processor the run may use, up to kThreadsThatPay unless
// more are asked for. The blocks go out one after the other, and from about
// six threads on the writes are the whole run: a thread more only waits.
// Blocks of 512 KiB took 0.91 (dense) and 0.78 (realistic) of the time of
// 256 KiB ones, file to file on 8 threads, with a peak of 12 MiB resident
// (8 MiB with 256 KiB).
constexpr unsigned kThreadsThatPay = 6;
constexpr std::size_t kBlockSize = std::size_t{512} << 10;
constexpr std::uint64_t kSmallestForBlocks = std::uint64_t{8} << 20;
// A thread that filters blocks needs little stack: it calls nothing deep.
constexpr std::size_t kWorkerStack = std::size_t{512} << 10;

// A pipe is read in blocks once this much has come without its end and
// without a pause: a writer that keeps the pipe empty for this long before
// is a slow one (a person, a program that makes its lines as it goes), whose
// lines are filtered on one thread as they come.
constexpr std::size_t kSmallestPipeForBlocks = std::size_t{1} << 20;
constexpr int kSlowWriterPause = 50;  // milliseconds

// True when the rest of standard input, plain 8-bit text, can be filtered
// in blocks: a regular file, large, or a pipe that brings its first MiB
// without its end and without a pause; and the output no terminal (whose
// reader sees each line as the input comes). Fills `input`: the file or the
// pipe from `rest`, which reads what the shell read ahead first; both are
// read in turn by the threads, a block at a time.
bool input_in_blocks(StandardStreams& streams, BlockInput& input,
                     ByteSource& rest) {
  if (streams.input.source_done() || streams.env.output_is_terminal())
    return false;
  input.stream = &rest;
  std::uint64_t left = 0;
  if (streams.env.input_file(left))
    return streams.input.unread().size() + left >= kSmallestForBlocks;
  if (!streams.env.input_is_pipe()) return false;
  while (streams.input.unread().size() < kSmallestPipeForBlocks) {
    if (!streams.env.input_ready(kSlowWriterPause)) return false;
    // One read more: whatever the pipe holds now.
    streams.input.peek(streams.input.unread().size() + 1);
    if (streams.input.source_done()) return false;
  }
  return true;
}

}  // namespace

namespace {

FilterResult filter_in_the_best_way(StandardStreams& streams,
                                    MessageWriter* messages) {
  // Only plain 8-bit text is cut into blocks at its line feeds; the form is
  // told by the first bytes, read ahead for it.
  unsigned threads =
      streams.threads != 0
          ? std::min(streams.threads, kMostThreads)
          : std::min(streams.env.usable_processors(), kThreadsThatPay);
  BlockInput input;
  RestOfInput rest(streams.input);
  TextForm form = detect_text_form(streams.input);
  if (threads > 1 && form.plain() && input_in_blocks(streams, input, rest)) {
    streams.env.prepare_threads(kWorkerStack);
    // Where not even one thread's buffers fit, nothing has been read: the
    // run goes on as one thread over the standard streams' buffers.
    if (std::optional<FilterResult> result =
            filter_in_blocks(input, streams.output_sink, threads, kBlockSize,
                             output_line_end(form.line_end), messages))
      return *result;
  }
  return run_filter_any_form(streams.input, streams.output, LineInput::kBlock,
                             LineOutput::kBlock, messages);
}

}  // namespace

FilterResult filter_standard_streams(StandardStreams& streams,
                                     MessageWriter* messages) {
  // A pipe of the system's smallest size makes the programs on either side
  // take turns many times a block, whichever road the run takes.
  streams.env.widen_pipes();
  // A fresh output file gets room for as much as the input file has left at
  // once: written in large pieces as it then is, it costs the file system
  // less. What the output leaves unused is given back at the end.
  std::uint64_t left = 0;
  bool reserved =
      streams.env.input_file(left) &&
      streams.env.reserve_output(left + streams.input.unread().size());
  FilterResult result = filter_in_the_best_way(streams, messages);
  if (reserved) streams.env.release_unused_output();
  return result;
}

}  // namespace quorvale
