// Every small input built from the pieces the rules look at, filtered on one
// thread and in blocks on several threads, must give byte for byte what the
// plain model of the filter gives. The pieces: a level (none, 0, 8, 9, 10,
// 01), one or two spaces after it, a tag with a rule or a near miss of one,
// a value, and the line's end. Each line stands alone after a person's first
// lines; pairs of lines (every pair of level and tag, with spaces, values and
// line ends drawn with a fixed seed) exercise the line that waits and the tag
// before a date.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "filter/block_filter.h"
#include "filter/line_end.h"
#include "filter/text_filter.h"
#include "filter/text_form.h"
#include "fuzz/filter_model.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSink;
using testing::StringSource;

constexpr std::string_view kLevels[] = {"", "0", "8", "9", "10", "01"};
constexpr std::string_view kSpaces[] = {" ", "  "};
constexpr std::string_view kTags[] = {
    "ALIA",  "REPO",  "TRLR",  "DATE", "NAME",  "_MILT", "_DEG",
    "_MDCL", "OCCU",  "RESI",  "alia", "ALIAS", "ALI",   "REPOX",
    "DAT",   "DATEX", "NAMES", "_MIL", "_MDCLX"};
// The value with the space before it, if any.
constexpr std::string_view kValues[] = {
    "",           "   ",         " Bob", " @R7@", " @@", " BET. 1900 - 1910",
    " ABT. 1900", " Jo /Smi/th/"};
constexpr std::string_view kLineEnds[] = {"\n", "\r\n"};
constexpr std::string_view kPrefix[] = {"0 @I1@ INDI", "1 NAME A /B/"};

struct Shape {
  std::string_view level, spaces, tag;
};

std::vector<Shape> all_shapes() {
  std::vector<Shape> shapes;
  for (std::string_view level : kLevels)
    for (std::string_view spaces : kSpaces)
      for (std::string_view tag : kTags) shapes.push_back({level, spaces, tag});
  return shapes;
}

std::string line(const Shape& shape, std::string_view value,
                 std::string_view end) {
  std::string text(shape.level);
  text += shape.spaces;
  text += shape.tag;
  text += value;
  text += end;
  return text;
}

std::string prefix(std::string_view end) {
  std::string text;
  for (std::string_view first : kPrefix) {
    text += first;
    text += end;
  }
  return text;
}

// A fixed sequence of numbers (splitmix64), the same on every run.
class Draw {
 public:
  std::size_t below(std::size_t n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  }

 private:
  std::uint64_t state_ = 27;
};

// The input shown with its line ends visible, for a failure's message.
std::string shown(const std::string& input) {
  std::string text;
  for (char c : input) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n\n";
    } else {
      text += c;
    }
  }
  return text;
}

// On one thread: read whole through buffers larger than the input (where the
// short ways of writing a rewritten line have room), or in reads of a few
// bytes through tiny buffers (where they have none).
std::string one_thread(const std::string& input, bool tiny) {
  StringSource source(input, tiny ? 5 : 1 << 20);
  StringSink sink;
  std::size_t in_block = tiny ? 16 : 4096;
  std::size_t out_block = tiny ? 16 : 4096;
  LineInput in(source, in_block);
  LineOutput out(sink, out_block);
  FilterResult result = run_filter_any_form(in, out, in_block, out_block);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded);
  return sink.bytes;
}

// In blocks of `block_size` bytes (1: a block for every line), the first
// `head` bytes as read ahead.
std::string in_blocks(const std::string& input, std::size_t block_size,
                      unsigned threads, std::size_t head) {
  StringSource stream(input.substr(head), 7);
  BlockInput blocks;
  blocks.head = std::string_view(input).substr(0, head);
  blocks.stream = &stream;
  TextForm form;
  detect_text_form(input, true, form);
  StringSink sink;
  FilterResult result = filter_in_blocks(blocks, sink, threads, block_size,
                                         output_line_end(form.line_end))
                            .value();
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded);
  return sink.bytes;
}

// How a block road is driven: blocks of `block` bytes (1: a block for every
// line), on `threads` threads, part of the input read ahead or not.
struct Setting {
  std::size_t block;
  unsigned threads;
  bool read_ahead;
};
// One worker runs the whole protocol of the blocks on the caller's thread:
// every input goes that way, blocks of one line from the start. Each run of
// the block road allocates its buffers anew, and several threads cost a
// thread's start and a wait for each turn (milliseconds a run on a busy
// machine): the other settings take a sample of the inputs (drawn with the
// fixed seed), to keep the test short in a sanitizer build.
constexpr Setting kOneWorker = {1, 1, false};
constexpr Setting kOneWorkerReadAhead = {1, 1, true};
constexpr Setting kLargerBlocks = {8, 1, true};
constexpr Setting kTwoThreads = {1, 2, false};
constexpr Setting kThreeThreads = {1, 3, true};

// Checks one input on one thread and on the block roads given; false
// (after reporting the input) when any road differs from the model.
bool same_as_model(const std::string& input,
                   std::initializer_list<Setting> roads) {
  const std::string expected = fuzz::model_filter(input);
  std::string got;
  for (bool tiny : {false, true}) {
    got = one_thread(input, tiny);
    if (got != expected) {
      ADD_FAILURE() << "one thread, " << (tiny ? "tiny" : "usual")
                    << " buffers, input:\n"
                    << shown(input) << "expected:\n"
                    << shown(expected) << "got:\n"
                    << shown(got);
      return false;
    }
  }
  for (const Setting& s : roads) {
    std::size_t head = s.read_ahead ? input.size() / 2 : 0;
    got = in_blocks(input, s.block, s.threads, head);
    if (got != expected) {
      ADD_FAILURE() << "blocks of " << s.block << ", " << s.threads
                    << " threads, " << head << " bytes read ahead, input:\n"
                    << shown(input) << "expected:\n"
                    << shown(expected) << "got:\n"
                    << shown(got);
      return false;
    }
  }
  return true;
}

// Each line alone after the person's first lines, every value, both line
// ends, and the end of the input or a line at level 1 after it.
TEST(Exhaustive, EachLineAfterAPersonsFirstLines) {
  Draw draw;
  std::size_t failures = 0;
  for (const Shape& shape : all_shapes()) {
    for (std::string_view value : kValues) {
      for (std::string_view end : kLineEnds) {
        for (bool more : {false, true}) {
          std::string input = prefix(end) + line(shape, value, end);
          if (more) input += "1 SEX M" + std::string(end);
          std::size_t road = draw.below(64);
          bool ok =
              road == 0  ? same_as_model(input, {kOneWorker, kTwoThreads})
              : road < 4 ? same_as_model(input, {kOneWorker, kThreeThreads})
              : road < 20
                  ? same_as_model(
                        input, {kOneWorker, kOneWorkerReadAhead, kLargerBlocks})
                  : same_as_model(input, {kOneWorker});
          if (!ok && ++failures == 10) return;
        }
      }
    }
  }
}

// Every pair of levels and tags, after the person's first lines and once at
// the very start, the spaces after each level, the values and the line ends
// drawn. (Every pair of whole shapes would take half a minute in a sanitizer
// build.)
TEST(Exhaustive, PairsOfLines) {
  Draw draw;
  auto drawn = [&](std::size_t n) { return draw.below(n); };
  auto drawn_line = [&](std::string_view level, std::string_view tag) {
    return line({level, kSpaces[drawn(std::size(kSpaces))], tag},
                kValues[drawn(std::size(kValues))],
                kLineEnds[drawn(std::size(kLineEnds))]);
  };
  std::size_t failures = 0;
  for (std::string_view first_level : kLevels) {
    for (std::string_view first_tag : kTags) {
      for (std::string_view second_level : kLevels) {
        for (std::string_view second_tag : kTags) {
          std::string_view end = kLineEnds[drawn(2)];
          std::string input = drawn(4) == 0 ? "" : prefix(end);
          input += drawn_line(first_level, first_tag);
          input += drawn_line(second_level, second_tag);
          if (drawn(2) == 0) input += "1 SEX M" + std::string(end);
          std::size_t road = drawn(64);
          bool ok =
              road == 0  ? same_as_model(input, {kOneWorker, kTwoThreads})
              : road < 4 ? same_as_model(input, {kOneWorker, kThreeThreads})
              : road < 20
                  ? same_as_model(input, {kOneWorker, kOneWorkerReadAhead})
                  : same_as_model(input, {kOneWorker});
          if (!ok && ++failures == 10) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
