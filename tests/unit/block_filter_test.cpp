// The filter run in blocks on several threads must give exactly what one
// run over the whole input gives: the output, the messages with their record
// numbers, and the outcome, whatever the block size and the thread count.
#include "filter/block_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filter/banner.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;
using testing::StringSink;

struct BlockRun {
  std::string out;
  FilterResult result;
};

// Where the bytes after those read ahead come from, read in turn by the
// threads: a file (large reads) or a pipe (short reads).
enum class Road { kFile, kStream };
constexpr Road kRoads[] = {Road::kFile, Road::kStream};

// Filters `input` in blocks: its first `head` bytes as read ahead, the rest
// read as from a file or a pipe. A read fails at `fail_at` of the input.
BlockRun in_blocks(const std::string& input, std::size_t block_size,
                   unsigned threads, std::size_t head = 0,
                   std::size_t room = std::string::npos,
                   std::size_t fail_at = std::string::npos,
                   Road road = Road::kFile,
                   std::string_view line_end = kLineEnd) {
  testing::StringSource stream(
      input.substr(head,
                   fail_at == std::string::npos ? fail_at : fail_at - head),
      road == Road::kStream ? 7 : 1 << 20,
      fail_at == std::string::npos ? 0 : EIO);
  BlockInput blocks;
  blocks.head = std::string_view(input).substr(0, head);
  blocks.stream = &stream;
  StringSink sink(room);
  FilterResult result =
      filter_in_blocks(blocks, sink, threads, block_size, line_end).value();
  return {sink.bytes, result};
}

// The program's message `text`, with its banner and line end.
std::string message(std::string_view text) {
  return std::string(kBanner) + ": " + std::string(text) + "\n";
}

constexpr char kLevelError[] =
    QUORVALE_BANNER ": Error: GEDCOM level is not numeric on record ";

// Each case is cut at every byte: every line of it comes first and last in a
// block, and with a block of one byte every block holds one line.
TEST(BlockFilter, StitchesBlocksAsOneRun) {
  struct Case {
    const char* what;
    std::string input, output;
  } cases[] = {
      {"a pending line released in the next block",
       "0 HEAD\n1 NOTE a\n1 NOTE b\n", "0 HEAD\n1 NOTE a\n1 NOTE b\n"},
      {"a nickname ahead of the line waiting from the block before; a "
       "second ALIA line under the NAME line stays one",
       "1 NAME Al /Lee/\n1 SEX M\n1 ALIA Al\n1 ALIA Bo/b/\n1 BIRT\n",
       "1 NAME Al /Lee/\n2 NICK Al\n1 SEX M\n1 ALIA Bo/b/\n1 BIRT\n"},
      {"a nickname after the NAME line waiting from the block before; a "
       "second ALIA line under it stays one",
       "1 NAME Al /Lee/\n1 ALIA Al\n1 ALIA Bo/b/\n1 SEX M\n",
       "1 NAME Al /Lee/\n2 NICK Al\n1 ALIA Bo/b/\n1 SEX M\n"},
      {"the line waiting closed a NAME line that has its nickname",
       "1 NAME A\n1 ALIA B\n1 SEX M\n1 ALIA C\n1 X\n",
       "1 NAME A\n2 NICK B\n1 SEX M\n1 ALIA C\n1 X\n"},
      {"each NAME line of a person, and one at each level, has one nickname",
       "1 NAME A\n1 ALIA B\n1 NAME C\n1 ALIA D\n1 ALIA E\n2 NAME F\n"
       "2 ALIA G\n1 ALIA H\n2 ALIA I\n1 SEX M\n",
       "1 NAME A\n2 NICK B\n1 NAME C\n2 NICK D\n1 ALIA E\n2 NAME F\n"
       "3 NICK G\n1 ALIA H\n2 ALIA I\n1 SEX M\n"},
      {"a nickname under a NAME line blocks before",
       "0 @I1@ INDI\n1 NAME A\n2 GIVN A\n2 SURN B\n2 NOTE n\n1 ALIA C\n"
       "1 SEX M\n",
       "0 @I1@ INDI\n1 NAME A\n2 GIVN A\n2 SURN B\n2 NICK C\n2 NOTE n\n"
       "1 SEX M\n"},
      {"ALIA lines with lines of their own, and no NAME line to stand under",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n3 PAGE 4\n1 ALIA C\n\nX\n"
       "1 SEX M\n0 NAME D\n0 ALIA E\n",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n" + std::string(kLevelError) +
           "7\nX\n3 PAGE 4\n1 ALIA C\n1 SEX M\n0 NAME D\n1 NICK E\n"},
      {"ALIA lines with warnings, and nicknames after them",
       "1 NAME A\n1 ALIA B\n1 @X@ ALIA C\n1 @Y@ NOTE d\n1 NAME Z\n"
       "1 @X@ ALIA C\n1 @Y@ NOTE d\n",
       message("Warning: GEDCOM xref not on level 0, record 3") +
           "1 @X@ ALIA C\n1 NAME A\n2 NICK B\n" +
           message("Warning: GEDCOM xref not on level 0, record 4") +
           "1 @Y@ NOTE d\n1 @X@ ALIA C\n1 @Y@ NOTE d\n" +
           message("Warning: GEDCOM xref not on level 0, record 6") +
           "1 @X@ ALIA C\n" +
           message("Warning: GEDCOM xref not on level 0, record 7") +
           "1 @Y@ NOTE d\n1 NAME Z\n2 NICK C\n1 @Y@ NOTE d\n"},
      {"malformed lines name their record, ahead of the line waiting",
       "0 HEAD\n\nX\n1 @I1@ NOTE a\n0 @I2\n1 NOTE b\n",
       message("Error: GEDCOM level is not numeric on record 3") + "X\n" +
           message("Warning: GEDCOM xref not on level 0, record 4") +
           "1 @I1@ NOTE a\n0 HEAD\n" +
           message("Error: GEDCOM incomplete ident on record 5") + "0 @I2\n" +
           "1 @I1@ NOTE a\n1 NOTE b\n"},
      {"a range takes its words from the tag before it",
       "1 OCCU Smith\n2 DATE BET. 1900 - 1910\n1 ALIA x\n2 DATE BET. 1 - 2\n"
       "1 BIRT\n2 DATE BET. 3 - 4\n",
       "1 OCCU Smith\n2 DATE FROM 1900 TO 1910\n1 ALIA x\n"
       "2 DATE BET 1 AND 2\n1 BIRT\n2 DATE BET 3 AND 4\n"},
      {"a range after a nickname and a dropped line",
       "1 NAME N\n2 RESI\n1 ALIA a\nX\n1 DATE BET. 1 - 2\n",
       "1 NAME N\n" + std::string(kLevelError) +
           "4\nX\n2 NICK a\n2 RESI\n1 DATE FROM 1 TO 2\n"},
      {"the repository record needs a REPO line of any block before",
       "1 REPO Town\n0 TRLR\n0 TRLR\n1 NOTE x\n",
       "1 REPO @R1@\n2 NOTE Town\n0 @R1@ REPO\n0 TRLR\n0 @R1@ REPO\n0 TRLR\n"
       "1 NOTE x\n"},
      {"repository pointers wait like any ordinary line and need no record",
       "1 REPO @R7@\n0 TRLR\n1 REPO @R8@\n1 ALIA A\n2 DATE BET. 1 - 2\n"
       "0 TRLR\n",
       "1 REPO @R7@\n0 TRLR\n1 REPO @R8@\n1 ALIA A\n2 DATE BET 1 AND 2\n"
       "0 TRLR\n"},
      {"a pointer, words and an empty REPO line on either side of a seam",
       "1 REPO @R7@\n1 REPO T a\n1 REPO @R7@\n0 TRLR\n1 REPO\n1 REPO @R7@\n"
       "0 TRLR\n",
       "1 REPO @R7@\n1 REPO @R1@\n2 NOTE T a\n1 REPO @R7@\n0 @R1@ REPO\n"
       "0 TRLR\n1 REPO @R1@\n1 REPO @R7@\n0 @R1@ REPO\n0 TRLR\n"},
      {"no repository record without a REPO line", "0 HEAD\n0 TRLR\n0 TRLR\n",
       "0 HEAD\n0 TRLR\n0 TRLR\n"},
      {"a repository's own record points nowhere",
       "0 @R7@ REPO\n1 NAME T\n0 TRLR\n1 REPO\n0 TRLR\n",
       "0 @R7@ REPO\n1 NAME T\n0 TRLR\n1 REPO @R1@\n0 @R1@ REPO\n0 TRLR\n"},
      {"the input's own record @R1@ in any block before the trailer",
       "1 REPO\n0 TRLR\n0 @R1@ REPO\n1 REPO x\n0 TRLR\n0 TRLR\n",
       "1 REPO @R1@\n0 @R1@ REPO\n0 TRLR\n0 @R1@ REPO\n1 REPO @R1@\n"
       "2 NOTE x\n0 TRLR\n0 TRLR\n"},
      {"a link to another person waits like any ordinary line",
       "1 OCCU x\n1 ALIA @I9@\n1 ALIA Al\n2 DATE BET. 1 - 2\n",
       "1 OCCU x\n1 ALIA @I9@\n1 ALIA Al\n2 DATE BET 1 AND 2\n"},
      {"a byte-order mark only at the very start",
       "\xEF\xBB\xBF"
       "0 HEAD\n\xEF\xBB\xBF"
       "1 NOTE\n",
       "\xEF\xBB\xBF" + std::string(kLevelError) +
           "2\n\xEF\xBB\xBF"
           "1 NOTE\n0 HEAD\n"},
      {"a last line without a line feed", "0 HEAD\n1 NOTE x\r\n0 TRLR",
       "0 HEAD\n1 NOTE x\n0 TRLR\n"},
      {"a long line over many blocks",
       "0 HEAD\n1 NAME x\n1 NOTE " + std::string(100, 'n') + "\n1 ALIA " +
           std::string(90, 'a') + "\n0 TRLR\n",
       "0 HEAD\n1 NAME x\n2 NICK " + std::string(90, 'a') + "\n1 NOTE " +
           std::string(100, 'n') + "\n0 TRLR\n"},
      {"empty lines only", "\n\n\n", ""},
      {"the line waiting at the end", "0 HEAD\n1 NOTE last\n",
       "0 HEAD\n1 NOTE last\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(filter_text(c.input), c.output) << c.what;
    for (std::size_t block = 1; block <= c.input.size() + 1; ++block) {
      for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (std::size_t head : {std::size_t{0}, block / 2, c.input.size()}) {
          for (Road road : kRoads) {
            BlockRun run =
                in_blocks(c.input, block, threads, head, std::string::npos,
                          std::string::npos, road);
            EXPECT_EQ(run.out, c.output)
                << c.what << ": blocks of " << block << ", " << threads
                << " threads, " << head << " bytes read ahead, "
                << (road == Road::kFile ? "file" : "stream");
            EXPECT_EQ(run.result.outcome, FilterResult::Outcome::kEnded);
          }
        }
      }
    }
  }
}

// The parser's messages as a filter mode writes them beside its output.
class CollectedMessages final : public MessageWriter {
 public:
  void report(Verdict verdict, std::int64_t record,
              std::string_view line) override {
    append_message_apart(verdict, record, line, "in.ged", "\n", text);
  }
  std::string text;
};

// Beside the output, the messages come in input order with the record
// numbers of one run, whatever the blocks; the output holds none of them,
// and a warned line is written once.
TEST(BlockFilter, MessagesBesideTheOutputComeInInputOrder) {
  const std::string input =
      "0 HEAD\nX\n1 @I1@ NOTE a\n\n0 @I2\n1 NAME b\n   \n1 @X@\n"
      "1 ALIA Al\n0\n0 TRLR\n";
  const std::string output =
      "0 HEAD\n1 @I1@ NOTE a\n1 NAME b\n2 NICK Al\n0 TRLR\n";
  const std::string messages =
      "quorvale: in.ged:2: Error: GEDCOM level is not numeric\n  X\n"
      "quorvale: in.ged:3: Warning: GEDCOM xref not on level 0\n"
      "  1 @I1@ NOTE a\n"
      "quorvale: in.ged:5: Error: GEDCOM incomplete ident\n  0 @I2\n"
      "quorvale: in.ged:8: Warning: GEDCOM xref not on level 0\n  1 @X@\n"
      "quorvale: in.ged:8: Error: GEDCOM incomplete record\n  1 @X@\n"
      "quorvale: in.ged:10: Error: GEDCOM incomplete record\n  0\n";
  {
    testing::StringSource source(input, 3);
    StringSink sink;
    LineInput in(source, 8);
    LineOutput out(sink, 8);
    CollectedMessages collected;
    EXPECT_EQ(run_filter(in, out, &collected).outcome,
              FilterResult::Outcome::kEnded);
    EXPECT_EQ(sink.bytes, output);
    EXPECT_EQ(collected.text, messages);
  }
  for (std::size_t block = 1; block <= input.size() + 1; ++block) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      for (std::size_t head : {std::size_t{0}, block / 2}) {
        testing::StringSource stream(input.substr(head), 7);
        BlockInput blocks;
        blocks.head = std::string_view(input).substr(0, head);
        blocks.stream = &stream;
        StringSink sink;
        CollectedMessages collected;
        FilterResult result =
            filter_in_blocks(blocks, sink, threads, block, "\n", &collected)
                .value();
        std::string what = "blocks of " + std::to_string(block) + ", " +
                           std::to_string(threads) + " threads, " +
                           std::to_string(head) + " bytes read ahead";
        EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded) << what;
        EXPECT_EQ(sink.bytes, output) << what;
        EXPECT_EQ(collected.text, messages) << what;
      }
    }
  }
}

// Every line written, those in the slots filled at the seams included, ends
// with the line end given: CR LF text comes out as it came where no rule
// touches it, and a lone LF line inside it with CR LF.
TEST(BlockFilter, EndsEveryLineWithTheLineEndGiven) {
  const std::string input =
      "0 HEAD\r\n1 NAME N\r\n2 OCCU x\r\n2 DATE BET. 1 - 2\r\n"
      "1 ALIA a/b/\r\nX\r\n1 REPO @R7@\n1 REPO Hall\n1 NOTE y\r\n0 TRLR\r\n"
      "1 NOTE z\r\n";
  const std::string output =
      "0 HEAD\r\n1 NAME N\r\n2 OCCU x\r\n2 DATE FROM 1 TO 2\r\n" +
      std::string(kLevelError) +
      "6\r\nX\r\n2 NICK ab\r\n1 REPO @R7@\r\n1 REPO @R1@\r\n2 NOTE Hall\r\n"
      "1 NOTE y\r\n0 @R1@ REPO\r\n0 TRLR\r\n1 NOTE z\r\n";
  {
    testing::StringSource source(input);
    StringSink sink;
    LineInput in(source);
    LineOutput out(sink);
    out.set_line_end("\r\n");
    run_filter(in, out);
    ASSERT_EQ(sink.bytes, output) << "one run over the whole input";
  }
  for (std::size_t block = 1; block <= input.size() + 1; ++block) {
    for (unsigned threads : {1u, 3u}) {
      for (Road road : kRoads) {
        BlockRun run = in_blocks(input, block, threads, 0, std::string::npos,
                                 std::string::npos, road, "\r\n");
        EXPECT_EQ(run.out, output)
            << "blocks of " << block << ", " << threads << " threads, "
            << (road == Road::kFile ? "file" : "stream");
        EXPECT_EQ(run.result.outcome, FilterResult::Outcome::kEnded);
      }
    }
  }
}

TEST(BlockFilter, AFailedWriteStopsEveryThread) {
  std::string input;
  for (int i = 0; i < 300; ++i)
    input += "1 NOTE " + std::to_string(i) + "\n1 ALIA x\nX\n";
  std::string whole = filter_text(input);
  for (std::size_t room :
       {std::size_t{0}, std::size_t{1}, whole.size() / 3, whole.size() - 1}) {
    for (unsigned threads : {1u, 4u}) {
      for (Road road : kRoads) {
        BlockRun run =
            in_blocks(input, 64, threads, 0, room, std::string::npos, road);
        EXPECT_EQ(run.result.outcome, FilterResult::Outcome::kWriteFailed);
        EXPECT_EQ(run.result.error.code(), ENOSPC);
        EXPECT_EQ(run.out, whole.substr(0, run.out.size())) << room;
        EXPECT_LE(run.out.size(), room);
      }
    }
  }
}

// Collects what is written and where each write (a block's, in pieces)
// ends; the write numbered
// `fail_at` (counted from 0) is refused with `fail_with`, and so is every
// write after it.
class FailingSink final : public ByteSink {
 public:
  FailingSink(std::size_t fail_at, int fail_with)
      : fail_at_(fail_at), fail_with_(fail_with) {}

  Status write(const char* data, std::size_t size) override {
    std::string_view piece(data, size);
    return write_pieces(&piece, 1);
  }
  // The pieces of a block count as one write.
  Status write_pieces(const std::string_view* pieces,
                      std::size_t count) override {
    if (ends.size() >= fail_at_) return Status::system_error(fail_with_);
    for (std::size_t i = 0; i < count; ++i) bytes += pieces[i];
    ends.push_back(bytes.size());
    return {};
  }

  std::string bytes;
  std::vector<std::size_t> ends;

 private:
  std::size_t fail_at_;
  int fail_with_;
};

// Runs `run` on a thread of its own; a run that does not end within a minute
// has hung, and the whole test program ends failed rather than hang.
template <typename Run>
auto ending_in_time(Run run, const std::string& what) {
  std::future<decltype(run())> done = std::async(std::launch::async, run);
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "hung: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  return done.get();
}

// Whatever the error, at the first, a middle or the last block: a refused
// write stops every thread, the writes before it stand, and the run reports
// the sink's own error. A worker that failed and kept its turn would leave
// the others waiting for ever.
TEST(BlockFilter, ARefusedWriteStopsEveryThreadWhateverItsError) {
  std::string input;
  for (int i = 0; i < 400; ++i)
    input += "1 NOTE " + std::to_string(i) + "\n1 ALIA x\nX\n";
  const std::size_t block = 256;
  for (Road road : kRoads) {
    for (unsigned threads = 1; threads <= 8; ++threads) {
      auto filtered = [&](std::size_t fail_at, int fail_with) {
        testing::StringSource stream(input,
                                     road == Road::kStream ? 7 : 1 << 20);
        BlockInput blocks;
        blocks.stream = &stream;
        auto sink = std::make_unique<FailingSink>(fail_at, fail_with);
        FilterResult result =
            filter_in_blocks(blocks, *sink, threads, block).value();
        return std::make_pair(std::move(sink), result);
      };
      std::string how = std::to_string(threads) + " threads, " +
                        (road == Road::kFile ? "file" : "stream");
      auto [whole, ended] = filtered(std::string::npos, 0);
      ASSERT_EQ(ended.outcome, FilterResult::Outcome::kEnded) << how;
      ASSERT_EQ(whole->bytes, filter_text(input)) << how;
      const std::size_t writes = whole->ends.size();
      ASSERT_GE(writes, 3u) << how;
      for (int error : {EPIPE, ENOSPC, EIO}) {
        for (std::size_t at : {std::size_t{0}, writes / 2, writes - 1}) {
          std::string what = how + ", error " + std::to_string(error) +
                             " at write " + std::to_string(at) + " of " +
                             std::to_string(writes);
          auto [sink, result] =
              ending_in_time([&] { return filtered(at, error); }, what);
          EXPECT_EQ(result.outcome, FilterResult::Outcome::kWriteFailed)
              << what;
          EXPECT_EQ(result.error.code(), error) << what;
          EXPECT_EQ(sink->bytes,
                    whole->bytes.substr(0, at == 0 ? 0 : whole->ends[at - 1]))
              << what;
        }
      }
    }
  }
}

// Makes one thread slow, as a system that runs other work on its processor
// does: every read and write that the first thread to call makes waits a
// while first.
class OneSlowThread {
 public:
  explicit OneSlowThread(std::chrono::microseconds delay) : delay_(delay) {}
  void call() {
    std::thread::id self = std::this_thread::get_id();
    std::thread::id none;
    slow_.compare_exchange_strong(none, self);
    if (slow_.load() == self) std::this_thread::sleep_for(delay_);
  }

 private:
  std::chrono::microseconds delay_;
  std::atomic<std::thread::id> slow_{};
};

class SlowSource final : public ByteSource {
 public:
  SlowSource(ByteSource& source, OneSlowThread& slow)
      : source_(source), slow_(slow) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    slow_.call();
    return source_.read(buffer, capacity);
  }

 private:
  ByteSource& source_;
  OneSlowThread& slow_;
};

class SlowSink final : public ByteSink {
 public:
  explicit SlowSink(OneSlowThread& slow) : slow_(slow) {}
  Status write(const char* data, std::size_t size) override {
    slow_.call();
    return sink.write(data, size);
  }
  Status write_pieces(const std::string_view* pieces,
                      std::size_t count) override {
    slow_.call();
    return sink.write_pieces(pieces, count);
  }
  StringSink sink;

 private:
  OneSlowThread& slow_;
};

// A worker that the system keeps waiting, reading, writing or between the
// two, holds the others up only while its own block's turn lasts: the run
// ends, in time, with the bytes of one run.
TEST(BlockFilter, AWorkerKeptWaitingHoldsUpTheRunOnlyForItsTurns) {
  std::string input;
  for (int i = 0; input.size() < (std::size_t{1} << 20); ++i)
    input += "0 @I" + std::to_string(i) + "@ INDI\n1 ALIA Jo /X/\nX" +
             std::to_string(i) + "\n1 OCCU x\n2 DATE BET. 1 - 2\n1 REPO @R" +
             std::to_string(i % 7) + "@\n0 TRLR\n";
  std::string whole = filter_text(input);
  for (unsigned threads : {2u, 3u, 8u}) {
    for (Road road : kRoads) {
      for (auto delay : {std::chrono::microseconds(50),
                         std::chrono::microseconds(2000)}) {
        std::string what = std::to_string(threads) + " threads, " +
                           (road == Road::kFile ? "file" : "stream") + ", " +
                           std::to_string(delay.count()) + " us";
        std::string out = ending_in_time(
            [&] {
              OneSlowThread slow(delay);
              testing::StringSource bytes(
                  input, road == Road::kStream ? 4096 : 1 << 20);
              SlowSource source(bytes, slow);
              SlowSink sink(slow);
              BlockInput blocks;
              blocks.stream = &source;
              FilterResult result =
                  filter_in_blocks(blocks, sink, threads, 16 << 10).value();
              EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded)
                  << what;
              return sink.sink.bytes;
            },
            what);
        EXPECT_TRUE(out == whole) << what;
      }
    }
  }
}

// A block whose output grows far beyond the block (short malformed lines
// each become a message), or with a line longer than its buffers, writes
// what it has once its turn comes and the rest as it goes: the bytes are
// still those of one run, and a write that fails then still stops the run.
TEST(BlockFilter, ABlockThatOutgrowsItsBuffersWritesAsItGoes) {
  std::string input = "0 HEAD\n";
  for (int i = 0; i < 40; ++i) {
    input += "1 OCCU x\n1 ALIA a" + std::to_string(i) + "\nX\nY\n";
    input += "2 DATE BET. 1 - 2\n";
    if (i % 7 == 3) input += "1 NOTE " + std::string(200 + 13 * i, 'n') + "\n";
    if (i % 5 == 1) input += "1 REPO @R2@\n1 REPO Hall\n0 TRLR\n";
  }
  std::string whole = filter_text(input);
  ASSERT_GT(whole.size(), 2 * input.size());
  for (std::size_t block : {16u, 50u, 200u, 1000u}) {
    for (unsigned threads : {1u, 3u, 8u}) {
      for (Road road : kRoads) {
        std::string what = "blocks of " + std::to_string(block) + ", " +
                           std::to_string(threads) + " threads, " +
                           (road == Road::kFile ? "file" : "stream");
        BlockRun run = in_blocks(input, block, threads, 0, std::string::npos,
                                 std::string::npos, road);
        EXPECT_EQ(run.out, whole) << what;
        EXPECT_EQ(run.result.outcome, FilterResult::Outcome::kEnded) << what;
        for (std::size_t room : {whole.size() / 3, whole.size() - 1}) {
          BlockRun failed =
              in_blocks(input, block, threads, 0, room, std::string::npos, road);
          EXPECT_EQ(failed.result.outcome,
                    FilterResult::Outcome::kWriteFailed)
              << what;
          EXPECT_EQ(failed.out, whole.substr(0, failed.out.size())) << what;
          EXPECT_LE(failed.out.size(), room) << what;
        }
      }
    }
  }
}

TEST(BlockFilter, AFailedReadEndsTheRunAfterTheLinesBeforeIt) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += "1 NOTE " + std::to_string(i) + "\n";
  for (std::size_t fail_at :
       {std::size_t{0}, std::size_t{1}, std::size_t{700}, input.size() - 1}) {
    // A whole run that meets the failure at the same byte.
    testing::StringSource source(input.substr(0, fail_at), 1 << 20, EIO);
    StringSink sink;
    LineInput in(source);
    LineOutput out(sink);
    run_filter(in, out);
    for (unsigned threads : {1u, 4u}) {
      for (Road road : kRoads) {
        BlockRun run =
            in_blocks(input, 100, threads, 0, std::string::npos, fail_at, road);
        EXPECT_EQ(run.result.outcome, FilterResult::Outcome::kReadFailed);
        EXPECT_EQ(run.result.error.code(), EIO);
        EXPECT_EQ(run.out, sink.bytes) << fail_at;
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
