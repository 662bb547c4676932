// Fuzzes the whole filter core on arbitrary bytes, in whatever form their
// first bytes say (8-bit or UTF-16, any line ends). Each input is filtered
// several ways: whole, one byte a read, in random reads through tiny buffers,
// through a descriptor that takes a few bytes a write, and with a read or a
// write that fails part way. Every way must give exactly what the plain model
// of the filter gives; any difference aborts.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filter/block_filter.h"
#include "filter/byte_io.h"
#include "filter/line_input.h"
#include "filter/line_output.h"
#include "filter/record_loop.h"
#include "filter/text_filter.h"
#include "filter/text_form.h"
#include "fuzz/fake_descriptor.h"
#include "fuzz/filter_model.h"
#include "shell/descriptor_io.h"

namespace quorvale::fuzz {
namespace {

// Small random numbers derived from the input itself, so that a run can be
// replayed from its input file alone.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from `low` to `high`, both included.
  std::size_t between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(next() % (high - low + 1));
  }

 private:
  std::uint64_t state_;
};

std::uint64_t hash(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Hands out the bytes in reads whose sizes `chunk` chooses, then end of
// input, or EIO once `fail_at` bytes have been read.
class ChunkSource final : public ByteSource {
 public:
  ChunkSource(const std::string& bytes, Random* random, std::size_t fixed,
              std::size_t fail_at = std::string::npos)
      : bytes_(bytes), random_(random), fixed_(fixed), fail_at_(fail_at) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    std::size_t limit = fail_at_ < bytes_.size() ? fail_at_ : bytes_.size();
    if (at_ == limit && fail_at_ != std::string::npos)
      return ReadResult::failed(Status::system_error(EIO));
    std::size_t n = random_ != nullptr ? random_->between(1, 40) : fixed_;
    if (n > capacity) n = capacity;
    if (n > limit - at_) n = limit - at_;
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return ReadResult::bytes(n);
  }

 private:
  const std::string& bytes_;
  Random* random_;
  std::size_t fixed_;
  std::size_t fail_at_;
  std::size_t at_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  Status write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return {};
  }
  std::string bytes;
};

[[noreturn]] void fail(const char* what, const std::string& expected,
                       const std::string& got) {
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at])
    ++at;
  std::fprintf(stderr,
               "property failed: %s\n  expected %zu bytes, got %zu; first "
               "difference at byte %zu\n",
               what, expected.size(), got.size(), at);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what, "", "");
}

void check_same(const char* what, const std::string& expected,
                const std::string& got) {
  if (expected != got) fail(what, expected, got);
}

// The process flushes its output once more as it ends, after the filter and
// all it kept are gone: that must find nothing left to write (`written` is
// all the sink has taken), and fail only after a failed run. (When layers
// took over, this output saw none of their writes and stays sound.)
void flush_on_the_way_out(LineOutput& out, const FilterResult& result,
                          const std::string& written) {
  std::size_t before = written.size();
  bool flushed = out.flush();
  check(written.size() == before, "nothing is left for a last flush");
  bool failed = result.outcome == FilterResult::Outcome::kWriteFailed;
  check(flushed || failed, "a last flush agrees with the run");
}

struct Run {
  std::string out;
  FilterResult result;
};

// Filters as the process does: the form is decided from the first bytes as
// the line input gets them, and layers take over for any form but plain
// 8-bit text, with line input and output blocks of the same sizes.
Run filter_any_form(ByteSource& source, ByteSink& sink, std::size_t in_block,
                    std::size_t out_block, const std::string& written) {
  LineInput in(source, in_block);
  LineOutput out(sink, out_block);
  FilterResult result = run_filter_any_form(in, out, in_block, out_block);
  flush_on_the_way_out(out, result, written);
  return {written, result};
}

Run filter_into_memory(ByteSource& source, std::size_t in_block,
                       std::size_t out_block) {
  MemorySink sink;
  return filter_any_form(source, sink, in_block, out_block, sink.bytes);
}

// Filters through the pretend descriptor, with short and interrupted writes.
Run filter_into_descriptor(ByteSource& source, std::size_t in_block,
                           std::size_t out_block, const FakeDescriptor& how) {
  fake_descriptor() = how;
  DescriptorSink sink(kFakeDescriptor);
  return filter_any_form(source, sink, in_block, out_block,
                         fake_descriptor().written);
}

// Filters in blocks of `block_size` bytes on `threads` threads, the first
// `head` bytes as read ahead by the shell, the rest read as from a file (in
// one read) or, given a `stream_chunk`, as from a pipe in reads of that many
// bytes; into memory or, given `how`, through the pretend descriptor.
Run run_in_blocks(const std::string& input, std::size_t block_size,
                  unsigned threads, std::size_t head,
                  const FakeDescriptor* how = nullptr,
                  std::size_t stream_chunk = 0,
                  MessageWriter* messages = nullptr) {
  std::string rest = input.substr(head);
  ChunkSource stream(rest, nullptr,
                     stream_chunk != 0 ? stream_chunk : rest.size() + 1);
  BlockInput blocks;
  blocks.head = std::string_view(input).substr(0, head);
  TextForm form;
  detect_text_form(input, true, form);
  std::string_view line_end = output_line_end(form.line_end);
  blocks.stream = &stream;
  if (how == nullptr) {
    MemorySink sink;
    FilterResult result = filter_in_blocks(blocks, sink, threads, block_size,
                                           line_end, messages)
                              .value();
    return {sink.bytes, result};
  }
  fake_descriptor() = *how;
  DescriptorSink sink(kFakeDescriptor);
  FilterResult result =
      filter_in_blocks(blocks, sink, threads, block_size, line_end).value();
  return {fake_descriptor().written, result};
}

// The parser's messages as the filter mode writes them for standard input.
class CollectedMessages final : public MessageWriter {
 public:
  void report(Verdict verdict, std::int64_t record,
              std::string_view line) override {
    append_message_apart(verdict, record, line, "-", "\n", text);
  }
  std::string text;
};

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

void check_ended(const Run& run, const char* what,
                 const std::string& expected) {
  check(run.result.outcome == FilterResult::Outcome::kEnded, what);
  check_same(what, expected, run.out);
}

// A run onto a disk with room for `room` bytes: what was written is the start
// of the output, and the run says it failed; or the output just fits.
void check_disk_full(const Run& run, std::size_t room,
                     const std::string& expected, const char* refused,
                     const char* written, const char* fits) {
  if (room < expected.size()) {
    check(run.result.outcome == FilterResult::Outcome::kWriteFailed &&
              run.result.error.code() == ENOSPC,
          refused);
    check_same(written, expected.substr(0, room), run.out);
  } else {
    check_ended(run, fits, expected);
  }
}

}  // namespace
}  // namespace quorvale::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace quorvale;
  using namespace quorvale::fuzz;
  const std::string input(reinterpret_cast<const char*>(data), size);
  Random random(hash(input));
  const std::string expected = model_filter(input);
  TextForm form;
  detect_text_form(input, true, form);

  // One read, default buffers.
  {
    ChunkSource source(input, nullptr, input.size() + 1);
    Run run = filter_into_memory(source, LineInput::kBlock, LineOutput::kBlock);
    check_ended(run, "input whole", expected);
  }
  // No input line can cause more than five output lines: an identifier
  // warning (two) and an _MDCL event (three). An ordinary line is written
  // once, when the next line releases it or at the end.
  if (form.plain()) {
    std::size_t input_lines =
        count_lines(input) + (!input.empty() && input.back() != '\n');
    check(count_lines(expected) <= 5 * input_lines,
          "more lines than the rules make");
  }

  // One byte a read, through tiny buffers.
  {
    ChunkSource source(input, nullptr, 1);
    Run run =
        filter_into_memory(source, random.between(1, 8), random.between(1, 8));
    check_ended(run, "one byte a read", expected);
  }
  // All in one read into a buffer that it fills exactly.
  {
    ChunkSource source(input, nullptr, input.size() + 1);
    Run run = filter_into_memory(source, input.empty() ? 1 : input.size(),
                                 random.between(1, 64));
    check_ended(run, "one full buffer", expected);
  }
  // Random reads, short and interrupted writes.
  FakeDescriptor short_writes;
  short_writes.most_per_call = random.between(1, 17);
  // Every second to fifth call interrupted, or none (every call would be
  // interrupted for ever).
  short_writes.interrupt_every = static_cast<unsigned>(random.between(1, 5));
  if (short_writes.interrupt_every == 1) short_writes.interrupt_every = 0;
  {
    ChunkSource source(input, &random, 0);
    Run run = filter_into_descriptor(source, random.between(1, 64),
                                     random.between(1, 64), short_writes);
    check_ended(run, "random reads, short writes", expected);
  }
  // Plain text in blocks on several threads, a block as small as one line
  // or as large as the input, part of it read ahead: the same bytes, into
  // memory and through short and interrupted writes.
  if (form.plain()) {
    std::size_t block = random.between(0, 3) == 0
                            ? random.between(1, input.size() + 1)
                            : random.between(1, 16);
    auto threads = static_cast<unsigned>(random.between(1, 4));
    std::size_t head = random.between(0, input.size());
    check_ended(run_in_blocks(input, block, threads, head), "in blocks",
                expected);
    check_ended(run_in_blocks(input, block, threads, head, &short_writes),
                "in blocks, short writes", expected);
    check_ended(run_in_blocks(input, block, threads, head, nullptr,
                              random.between(1, 40)),
                "in blocks, read as a stream", expected);
    // The disk fills up part way: the start of the output, and the failure.
    FakeDescriptor full = short_writes;
    full.room = random.between(0, expected.size());
    Run run = run_in_blocks(input, block, threads, head, &full);
    check_disk_full(run, full.room, expected,
                    "a refused write in blocks is reported",
                    "written in blocks before the disk filled",
                    "in blocks, the output just fits");
  }
  // The messages beside the output: none of them in it, each in input order
  // with its record number, on one thread and in blocks.
  {
    std::string expected_messages;
    const std::string expected_output =
        model_filter(input, false, {}, &expected_messages);
    CollectedMessages messages;
    ChunkSource source(input, &random, 0);
    MemorySink sink;
    std::size_t in_block = random.between(1, 64);
    std::size_t out_block = random.between(1, 64);
    LineInput in(source, in_block);
    LineOutput out(sink, out_block);
    FilterResult result =
        run_filter_any_form(in, out, in_block, out_block, &messages);
    check_ended({sink.bytes, result}, "messages apart", expected_output);
    check_same("the messages apart", expected_messages, messages.text);
    if (form.plain()) {
      CollectedMessages in_blocks;
      std::size_t block = random.between(1, 16);
      auto threads = static_cast<unsigned>(random.between(1, 4));
      std::size_t head = random.between(0, input.size());
      check_ended(run_in_blocks(input, block, threads, head, nullptr,
                                random.between(0, 40), &in_blocks),
                  "messages apart, in blocks", expected_output);
      check_same("the messages apart, in blocks", expected_messages,
                 in_blocks.text);
    }
  }
  // The disk fills up: what was written is the start of the output, and the
  // run says it failed.
  {
    FakeDescriptor full = short_writes;
    full.room = random.between(0, expected.size());
    ChunkSource source(input, &random, 0);
    Run run = filter_into_descriptor(source, random.between(1, 64),
                                     random.between(1, 64), full);
    check_disk_full(run, full.room, expected, "a refused write is reported",
                    "written before the disk filled", "the output just fits");
  }
  // A read fails part way: every line read whole before it is handled.
  {
    std::size_t fail_at = random.between(0, input.size());
    ChunkSource source(input, &random, 0, fail_at);
    Run run = filter_into_memory(source, random.between(1, 64),
                                 random.between(1, 64));
    check(run.result.outcome == FilterResult::Outcome::kReadFailed &&
              run.result.error.code() == EIO,
          "a failed read is reported");
    check_same("lines read before the failed read",
               model_filter(input.substr(0, fail_at), true), run.out);
  }
  return 0;
}
