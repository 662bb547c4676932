// The whole run over the standard streams, driven in-process with the files
// behind them in memory: the filter takes the block road only where it pays
// and is safe, and gives the bytes of one thread on either road.
#include <gtest/gtest.h>

#include <string>

#include "filter/quorvale.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;
using testing::StringSink;
using testing::StringSource;

// Standard input as a regular file in memory; the rest as the test says.
class MemoryEnv final : public StreamEnv {
 public:
  MemoryEnv(const std::string& bytes, bool regular, bool terminal,
            unsigned processors, const std::size_t& read)
      : size_(bytes.size()),
        regular_(regular),
        terminal_(terminal),
        processors_(processors),
        read_(read) {}

  bool input_file(std::uint64_t& left) override {
    if (!regular_) return false;
    left = size_ - read_;
    return true;
  }
  bool input_is_pipe() override { return false; }
  bool input_ready(int) override { return true; }
  void widen_pipes() override { ++widened; }
  bool output_is_terminal() override { return terminal_; }
  unsigned usable_processors() override { return processors_; }
  void prepare_threads(std::size_t) override { ++threaded; }

  int widened = 0;   // counts the runs that widened the pipes
  int threaded = 0;  // counts the runs that took the block road

 private:
  std::size_t size_;
  bool regular_, terminal_;
  unsigned processors_;
  const std::size_t& read_;
};

// Counts the bytes read from it, as a descriptor's position would.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const std::string& bytes) : source_(bytes, 1 << 16) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    ReadResult got = source_.read(buffer, capacity);
    read_bytes += got.count;
    return got;
  }
  std::size_t read_bytes = 0;

 private:
  StringSource source_;
};

// (And it widens the pipes on either road.)
TEST(StandardStreams, TakesTheBlockRoadOnlyForALargePlainFileOntoNoTerminal) {
  std::string large;
  for (int i = 0; large.size() < (std::size_t{9} << 20); ++i)
    large += "0 @I" + std::to_string(i) + "@ INDI\n1 ALIA Jo /X/\n"
             "1 BIRT\n2 DATE BET 1900 AND 1910\n";
  large += "0 TRLR\n";
  std::string small = large.substr(0, 1 << 20);
  small.resize(small.rfind('\n') + 1);
  std::string utf16_large = "\xFF\xFE";
  for (char c : large.substr(0, 5 << 20)) (utf16_large += c) += '\0';
  struct Case {
    const char* what;
    const std::string& input;
    bool regular, terminal;
    unsigned processors;
    bool blocks;
    unsigned threads = 0;  // asked for; 0: as many as pay
  } cases[] = {
      {"a large file onto a file", large, true, false, 8, true},
      {"onto a terminal", large, true, true, 8, false},
      {"on one processor", large, true, false, 1, false},
      {"not a regular file", large, false, false, 8, false},
      {"a small file", small, true, false, 8, false},
      {"UTF-16", utf16_large, true, false, 8, false},
      {"one thread asked for", large, true, false, 8, false, 1},
      {"threads asked for on one processor", large, true, false, 1, true, 3},
  };
  for (const Case& c : cases) {
    CountingSource source(c.input);
    StringSink sink;
    LineInput in(source);
    LineOutput out(sink);
    MemoryEnv env(c.input, c.regular, c.terminal, c.processors,
                  source.read_bytes);
    StandardStreams streams{in, out, sink, env};
    streams.threads = c.threads;
    FilterResult result = filter_standard_streams(streams);
    EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded) << c.what;
    EXPECT_EQ(env.threaded, c.blocks ? 1 : 0) << c.what;
    EXPECT_EQ(env.widened, 1) << c.what;
    if (&c.input != &utf16_large)
      EXPECT_TRUE(sink.bytes == filter_text(c.input)) << c.what;
    else
      EXPECT_EQ(sink.bytes.size() % 2, 0u) << c.what;
  }
}

}  // namespace
}  // namespace quorvale
