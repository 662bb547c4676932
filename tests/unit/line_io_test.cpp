#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/line_end.h"
#include "filter/line_feeds.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSink;
using testing::StringSource;

std::vector<std::string> read_lines(const std::string& input, std::size_t chunk,
                                    std::size_t block) {
  StringSource source(input, chunk);
  LineInput in(source, block);
  std::vector<std::string> lines;
  Line line;
  while (in.next(line) == LineInput::Status::kLine)
    lines.emplace_back(line.text);
  return lines;
}

std::vector<std::string> rest_of_lines(LineInput& in) {
  std::vector<std::string> lines;
  Line line;
  while (in.next(line) == LineInput::Status::kLine)
    lines.emplace_back(line.text);
  return lines;
}

TEST(LineInput, SplitsLinesWhateverTheReadAndBufferSizes) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},  // a last line without a line feed
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},  // one carriage return before the feed
      {"a\r\r\n", {"a\r"}},        // only one
      {"a\rb\n", {"a\rb"}},        // inside a line it is a character
      {"last\r", {"last"}},        // at the end of input
      {"\r", {""}},
      {std::string("n\0l\n", 4), {std::string("n\0l", 3)}},
      {std::string(10000, 'x') + "\ny\n", {std::string(10000, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 7, 1 << 20}) {
      for (std::size_t block : {4, 16, 1 << 20}) {
        EXPECT_EQ(read_lines(c.input, chunk, block), c.lines)
            << "input " << ::testing::PrintToString(c.input) << " chunk "
            << chunk << " block " << block;
      }
    }
  }
}

// Typed lines end at LF, CR LF or a lone CR; the input after them is left
// whole, whether it is then read as lines or taken over as bytes.
TEST(LineInput, TypedLinesEndAtACarriageReturnToo) {
  struct Case {
    std::string input;
    std::vector<std::string> typed;  // read with next_typed_line()
    std::string rest;
  } cases[] = {
      {">o.ged\r0 HEAD\r1 X\r", {">o.ged"}, "0 HEAD\r1 X\r"},
      {">o.ged\r\n0 HEAD\n", {">o.ged"}, "0 HEAD\n"},
      {">o.ged\n0 HEAD\r", {">o.ged"}, "0 HEAD\r"},
      {"<x\r\r0 HEAD", {"<x"}, "\r0 HEAD"},
      {"a\r\n\n0", {"a"}, "\n0"},  // one line feed only
      {"a\\\rb\rrest", {"a\\", "b"}, "rest"},
      {"a\r\r\n", {"a", ""}, ""},
      {"a\n\rb", {"a", ""}, "b"},
      {"a\r\n", {"a"}, ""},
      {"a\r", {"a"}, ""},
      {"a", {"a"}, ""},
      {std::string(100, 'x') + "\r\n" + std::string(100, 'y'),
       {std::string(100, 'x')},
       std::string(100, 'y')},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 7, 1 << 20}) {
      for (std::size_t block : {4, 16, 1 << 20}) {
        std::string what = "input " + ::testing::PrintToString(c.input) +
                           " chunk " + std::to_string(chunk) + " block " +
                           std::to_string(block);
        for (bool as_lines : {false, true}) {
          StringSource source(c.input, chunk);
          LineInput in(source, block);
          Line line;
          for (const std::string& typed : c.typed) {
            ASSERT_EQ(in.next_typed_line(line), LineInput::Status::kLine)
                << what;
            EXPECT_EQ(line.text, typed) << what;
          }
          if (as_lines) {
            EXPECT_EQ(rest_of_lines(in), read_lines(c.rest, 1 << 20, 1 << 20))
                << what;
            continue;
          }
          std::string rest;
          char buffer[5];
          for (;;) {
            ReadResult got = in.read_rest(buffer, sizeof buffer);
            ASSERT_TRUE(got.status.ok()) << what;
            if (got.count == 0) break;
            rest.append(buffer, got.count);
          }
          EXPECT_EQ(rest, c.rest) << what;
        }
      }
    }
  }
  StringSource nothing("");
  LineInput in(nothing);
  Line line;
  EXPECT_EQ(in.next_typed_line(line), LineInput::Status::kEnd);
}

// An LF CR ends a typed line, as CR LF does, when the lines after it end in
// LF CR too: the CR is then no part of what follows, and a continuation
// line does not begin with it. Else the CR stays, as a file's own first
// byte would.
TEST(LineInput, AnLfCrEndsATypedLineWhenTheLinesAfterItEndSo) {
  struct Case {
    std::string input;
    std::vector<std::string> typed;  // read with next_typed_line()
    std::string rest;                // after take_typed_line_return()
  } cases[] = {
      {">o.ged\n\r0 HEAD\n\r1 X\n\r", {">o.ged"}, "0 HEAD\n\r1 X\n\r"},
      {"a \\\n\rb\n\r0\n\r", {"a \\", "b"}, "0\n\r"},
      {">o\n\r" + std::string(100, 'x') + "\n\ry", {">o"},
       std::string(100, 'x') + "\n\ry"},
      {">o\n\r\n\r", {">o"}, "\n\r"},
      // The lines after it end otherwise, or not at all: the CR stays.
      {">o\n\r0 HEAD\r1 X\r", {">o"}, "\r0 HEAD\r1 X\r"},
      {">o\n\r0 HEAD\r\n", {">o"}, "\r0 HEAD\r\n"},
      {">o\n\r0 HEAD\n", {">o"}, "\r0 HEAD\n"},
      {">o\n\r0 HEAD\n0", {">o"}, "\r0 HEAD\n0"},
      {">o\n\r0 HEAD", {">o"}, "\r0 HEAD"},
      {">o\n\r", {">o"}, "\r"},
      // Only after an LF: a CR after CR LF, or after a lone CR, stays.
      {">o\r\n\r0\n\r", {">o"}, "\r0\n\r"},
      {">o\r\r0\n\r", {">o"}, "\r0\n\r"},
      {">o\n0\n\r", {">o"}, "0\n\r"},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {1, 2, 3, 7, 1 << 20}) {
      for (std::size_t block : {4, 16, 1 << 20}) {
        std::string what = "input " + ::testing::PrintToString(c.input) +
                           " chunk " + std::to_string(chunk) + " block " +
                           std::to_string(block);
        StringSource source(c.input, chunk);
        LineInput in(source, block);
        Line line;
        for (const std::string& typed : c.typed) {
          ASSERT_EQ(in.next_typed_line(line), LineInput::Status::kLine)
              << what;
          EXPECT_EQ(line.text, typed) << what;
        }
        in.take_typed_line_return();
        in.take_typed_line_return();  // once only
        EXPECT_EQ(rest_of_lines(in), read_lines(c.rest, 1 << 20, 1 << 20))
            << what;
      }
    }
  }
}

// The whole lines buffered, handed out in one piece between single lines,
// are the lines next() alone hands out: none lost, none twice.
TEST(LineInput, HandsOutTheWholeLinesBufferedInOnePiece) {
  const std::string input =
      "0 HEAD\r\n1 NOTE a\n\n2 CONT b\r\n" + std::string(100, 'x') +
      "\n1 NOTE last\r";
  std::vector<std::string> alone;
  {
    StringSource source(input);
    LineInput in(source);
    Line line;
    while (in.next(line) == LineInput::Status::kLine)
      alone.emplace_back(line.text);
  }
  for (std::size_t chunk : {1, 2, 5, 64}) {
    for (std::size_t block : {1, 4, 16, 1024}) {
      StringSource source(input, chunk);
      LineInput in(source, block);
      std::vector<std::string> got;
      Line line;
      for (;;) {
        std::string_view lines = in.take_whole_lines();
        if (lines.empty()) {
          if (in.next(line) != LineInput::Status::kLine) break;
          got.emplace_back(line.text);
          continue;
        }
        ASSERT_EQ(lines.back(), '\n');
        for (std::size_t feed; (feed = lines.find('\n')) !=
                               std::string_view::npos;) {
          std::string_view text = lines.substr(0, feed);
          if (text.ends_with('\r')) text.remove_suffix(1);
          got.emplace_back(text);
          lines.remove_prefix(feed + 1);
        }
      }
      EXPECT_EQ(got, alone) << "chunk " << chunk << " block " << block;
    }
  }
}

TEST(LineFeeds, EveryFinderAgreesWithThePlainLoop) {
  std::vector<LineFeedFinder> finders = usable_line_feed_finders();
  std::uint64_t state = 1;
  char block[kFeedBlock];
  for (int round = 0; round < 2000; ++round) {
    // Line feeds at random places, dense and sparse, among all byte values.
    for (char& c : block) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      unsigned r = static_cast<unsigned>(state >> 33);
      c = r % (1 + round % 9) == 0 ? '\n' : static_cast<char>(r >> 8);
    }
    std::uint64_t expected = 0;
    for (unsigned i = 0; i < kFeedBlock; ++i)
      if (block[i] == '\n') expected |= std::uint64_t{1} << i;
    for (LineFeedFinder find : finders) EXPECT_EQ(find(block), expected);
  }
}

TEST(LineFeeds, EveryStretchFinderAgreesWithThePlainLoop) {
  std::vector<StretchFinder> finders = usable_stretch_finders();
  std::uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>(state >> 33);
  };
  std::vector<char> bytes(kStretchBytes + kFeedBlock);
  for (int round = 0; round < 3000; ++round) {
    // Sizes around the block ends and anywhere else; carriage returns now
    // and then, and often in the bytes past the end, which do not count.
    std::size_t size = round < 200 ? 1 + round % 130
                                   : 1 + next() % kStretchBytes;
    unsigned returns = round % 3 == 0 ? 0 : 1 + next() % 3;
    for (char& c : bytes) {
      unsigned r = next();
      c = r % 9 == 0 ? '\n' : static_cast<char>(r >> 8);
      if (c == '\r') c = 'r';
    }
    for (unsigned i = 0; i < returns; ++i)
      bytes[next() % (size + kFeedBlock)] = '\r';
    std::vector<std::uint64_t> expected((size + kFeedBlock - 1) / kFeedBlock);
    bool expected_returns = false;
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n')
        expected[i / kFeedBlock] |= std::uint64_t{1} << i % kFeedBlock;
      expected_returns |= bytes[i] == '\r';
    }
    for (StretchFinder find : finders) {
      std::vector<std::uint64_t> masks(expected.size(), ~std::uint64_t{0});
      EXPECT_EQ(find(bytes.data(), size, masks.data()), expected_returns)
          << "size " << size;
      EXPECT_EQ(masks, expected) << "size " << size;
    }
  }
}

TEST(LineInput, FindsLineEndsAtEveryPlaceOfABlock) {
  // Lines of every length from 0 to 150, so that line feeds fall on every
  // byte of the 64-byte blocks and lines span one, two and three blocks.
  std::string input;
  std::vector<std::string> lines;
  for (std::size_t n = 0; n <= 150; ++n) {
    lines.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    input += lines.back() + (n % 7 == 3 ? "\r\n" : "\n");
  }
  for (std::size_t chunk : {1, 63, 64, 65, 1000, 1 << 20})
    for (std::size_t block : {4, 64, 100, 1 << 20})
      EXPECT_EQ(read_lines(input, chunk, block), lines)
          << "chunk " << chunk << " block " << block;
}

TEST(LineInput, TakesAByteOrderMarkOnlyAtTheFront) {
  for (std::size_t chunk : {1, 2, 1 << 20}) {
    StringSource source(
        "\xEF\xBB\xBF"
        "0 HEAD\n",
        chunk);
    LineInput in(source, 4);
    EXPECT_EQ(in.take_byte_order_mark(), "\xEF\xBB\xBF");
    Line line;
    ASSERT_EQ(in.next(line), LineInput::Status::kLine);
    EXPECT_EQ(line.text, "0 HEAD");
  }
  // A partial mark, or none, is left in place: the lines read on from the
  // same input keep every byte.
  for (std::string input : {"\xEF\xBB"
                            "0 HEAD\n",
                            "\xEF\n", "", "0 HEAD\n"}) {
    for (std::size_t chunk : {1, 2, 1 << 20}) {
      StringSource source(input, chunk);
      LineInput in(source, 4);
      EXPECT_TRUE(in.take_byte_order_mark().empty()) << input;
      EXPECT_EQ(rest_of_lines(in), read_lines(input, chunk, 4)) << input;
    }
  }
}

TEST(LineInput, ReportsAFailedReadAfterTheCompleteLines) {
  StringSource source("a\nb\npart", 3, EIO);
  LineInput in(source, 4);
  Line line;
  ASSERT_EQ(in.next(line), LineInput::Status::kLine);
  EXPECT_EQ(line.text, "a");
  ASSERT_EQ(in.next(line), LineInput::Status::kLine);
  EXPECT_EQ(line.text, "b");
  EXPECT_EQ(in.next(line), LineInput::Status::kError);
  EXPECT_EQ(in.error().code(), EIO);
}

TEST(LineOutput, KeepsTheOrderOfTheBytes) {
  StringSink sink;
  {
    LineOutput out(sink, 8);
    out.put("ab");
    out.put("012");
    out.put('c');
    out.put("a text longer than the buffer");
    for (int i = 0; i < 3000; ++i) out.put('.');
    out.put("6789");
    ASSERT_TRUE(out.flush());
  }
  EXPECT_EQ(sink.bytes, "ab012ca text longer than the buffer" +
                            std::string(3000, '.') + "6789");
}

TEST(LineOutput, WritesAheadOfTheHeldLine) {
  for (std::size_t block : {4, 8, 64}) {
    StringSink sink;
    LineOutput out(sink, block);
    out.put("a\n");
    out.hold("held");
    out.begin_ahead();
    out.put("first\n");
    out.end_ahead();
    out.begin_ahead();
    out.put("second\n");
    out.end_ahead();
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.bytes, "a\nfirst\nsecond\n")
        << block;  // the held line waits
    out.release();
    out.put("b\n");
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(sink.bytes, "a\nfirst\nsecond\nheld\nb\n") << block;
  }
}

// Ahead of a short held line the text changes places with it; ahead of a
// long one it is set aside, written out when that fills up, and put in front
// of the held line when that is released. Either way the bytes keep their
// order, and insertion_point() counts what goes before the held line.
TEST(LineOutput, WritesAheadOfHeldLinesOfAnyLength) {
  const std::string kLong(100000, 'h');
  for (std::size_t block :
       {std::size_t{4}, std::size_t{64}, LineOutput::kBlock})
    for (std::string held : {std::string(), std::string("held"), kLong})
      for (std::size_t piece : {1, 7, 5000, 70000}) {
        StringSink sink;
        LineOutput out(sink, block);
        std::string before = "a\n";
        out.put(before);
        if (held.empty())
          out.hold_nothing();
        else
          out.hold(held);
        std::string held_line = held.empty() ? "" : held + "\n";
        for (int i = 0; i < 40; ++i) {
          std::string text(piece * (i % 3 + 1),
                           static_cast<char>('0' + i % 10));
          out.begin_ahead();
          out.put(text);
          out.end_ahead();
          before += text;
          ASSERT_EQ(sink.bytes.size() + out.insertion_point(), before.size())
              << block << " " << held.size() << " " << piece << " " << i;
          ASSERT_EQ(out.held(), held_line);
          if (i % 13 == 12) {
            ASSERT_TRUE(out.flush());
          }
        }
        ASSERT_TRUE(out.flush());
        ASSERT_EQ(sink.bytes, before) << block << " " << held.size() << " "
                                      << piece;  // the held line waits
        out.release();
        out.put("b\n");
        ASSERT_TRUE(out.flush());
        ASSERT_EQ(sink.bytes, before + held_line + "b\n")
            << block << " " << held.size() << " " << piece;
      }
}

// Room for a short piece is handed out only while the buffer has that much
// left; what is written there follows everything written before it, a held
// line included, and a line end takes its own size, though room for two.
TEST(LineOutput, HandsOutRoomOnlyWhereAPieceFits) {
  StringSink sink;
  LineOutput out(sink, 16);
  out.put("0123456789");
  EXPECT_EQ(out.room(7), nullptr);
  Room room(out, 6);
  ASSERT_TRUE(room.fits());
  room.put("ab");
  room.put('c');
  room.end_line();
  room.commit();
  EXPECT_EQ(out.size(), 10 + 3 + kLineEnd.size());
  out.set_line_end("\n");
  out.discard();
  out.put("0123456789abcd");
  EXPECT_FALSE(Room(out, 3).fits());
  Room last(out, 2);
  ASSERT_TRUE(last.fits());
  last.put("ef");
  last.commit();
  EXPECT_EQ(out.room(1), nullptr);
  EXPECT_NE(out.room(0), nullptr);
  out.hold("held");
  Room after(out, 2 + LineOutput::kLineEndRoom);
  ASSERT_TRUE(after.fits());
  after.put("x");
  after.end_line();
  after.commit();
  out.release();
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(sink.bytes, "0123456789abcdefheld\nx\n");
}

// The line end set is what every line written ends with, a held line's
// too, whatever room is left in the buffer when it is written.
TEST(LineOutput, EndsLinesWithTheLineEndSet) {
  StringSink unused;
  EXPECT_EQ(LineOutput(unused).line_end(), kLineEnd);  // until one is set
  for (std::string_view end : {"\n", "\r\n", "\r", "\n\r"}) {
    for (std::size_t block = 1; block <= 12; ++block) {
      StringSink sink;
      LineOutput out(sink, block);
      out.set_line_end(end);
      out.put("a");
      out.end_line();
      out.hold("held");
      out.begin_ahead();
      out.put_lines("m1\nm2\n");
      out.end_ahead();
      out.release();
      for (const char* line : {"b", "cd", "efg"}) {
        out.hold(line);
        out.release();
      }
      ASSERT_TRUE(out.flush());
      std::string e(end);
      EXPECT_EQ(sink.bytes, "a" + e + "m1" + e + "m2" + e + "held" + e + "b" +
                                e + "cd" + e + "efg" + e)
          << ::testing::PrintToString(end) << " block " << block;
    }
  }
}

// A sink that keeps what it is given until it is flushed, as a layer over
// another may; its flush fails with `fail_with` when that is not 0.
class KeepingSink final : public ByteSink {
 public:
  explicit KeepingSink(int fail_with = 0) : fail_with_(fail_with) {}
  Status write(const char* data, std::size_t size) override {
    kept.append(data, size);
    return {};
  }
  Status flush() override {
    if (fail_with_ != 0) return Status::system_error(fail_with_);
    shown += kept;
    kept.clear();
    return {};
  }
  std::string kept, shown;

 private:
  int fail_with_;
};

TEST(LineOutput, PushesAllButTheHeldLineThroughItsSink) {
  KeepingSink sink;
  LineOutput out(sink, 64);
  out.put("0 HEAD\n");
  out.hold("1 NOTE held");
  EXPECT_TRUE(out.push());
  EXPECT_EQ(sink.shown, "0 HEAD\n");
  EXPECT_EQ(out.held(), "1 NOTE held\n");
  out.release();
  EXPECT_TRUE(out.push());
  EXPECT_EQ(sink.shown, "0 HEAD\n1 NOTE held\n");

  // A failed flush is a failed write: nothing more goes out.
  KeepingSink failing(EIO);
  LineOutput refused(failing, 64);
  refused.put("0 HEAD\n");
  EXPECT_FALSE(refused.push());
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().code(), EIO);
  refused.put("0 TRLR\n");
  EXPECT_FALSE(refused.flush());
  EXPECT_EQ(failing.kept, "0 HEAD\n");
}

TEST(LineOutput, StopsWritingAfterAFailure) {
  StringSink sink(4);
  LineOutput out(sink, 2);
  out.put("abc");
  out.put("defgh");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error().code(), ENOSPC);
  out.put("x");
  EXPECT_FALSE(out.flush());
  // What was taken before the refusal, and nothing after it.
  EXPECT_EQ(sink.bytes, "abc");
  out.clear_failure();
  EXPECT_FALSE(out.failed());
}

}  // namespace
}  // namespace quorvale

// A piece is copied whole at every size, the sizes where the copy changes
// its way (4, 8, 16, 32, 64) and their neighbours among them, and nothing
// around it is touched.
TEST(LineOutput, CopiesAPieceOfEverySizeExactly) {
  std::string from;
  for (int i = 0; i < 100; ++i) from += static_cast<char>('!' + i % 90);
  for (std::size_t size = 0; size <= from.size(); ++size) {
    for (std::size_t at : {0u, 1u, 7u}) {
      std::string to(at + size + 8, '.');
      char* end = quorvale::copy_piece(from.data(), size, to.data() + at);
      EXPECT_EQ(end, to.data() + at + size) << size;
      EXPECT_EQ(to, std::string(at, '.') + from.substr(0, size) +
                        std::string(8, '.'))
          << size;
    }
  }
}
