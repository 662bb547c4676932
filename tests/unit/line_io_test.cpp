#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  while (in.next(line) == LineInput::Status::kLine) {
    std::string text(line.text);
    // A line said to be followed by its line feed must be.
    if (line.newline_follows) {
      EXPECT_EQ(line.text.data()[line.text.size()], '\n');
    }
    lines.push_back(text);
  }
  return lines;
}

TEST(LineInput, SplitsLinesWhateverTheReadAndBufferSizes) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},               // a last line without a line feed
      {"\n\n", {"", ""}},
      {"a\r\nb\r\n", {"a", "b"}},         // one carriage return before the feed
      {"a\r\r\n", {"a\r"}},               // only one
      {"a\rb\n", {"a\rb"}},               // inside a line it is a character
      {"last\r", {"last"}},               // at the end of input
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

TEST(LineInput, TakesAByteOrderMarkOnlyAtTheFront) {
  for (std::size_t chunk : {1, 2, 1 << 20}) {
    StringSource source("\xEF\xBB\xBF" "0 HEAD\n", chunk);
    LineInput in(source, 4);
    EXPECT_EQ(in.take_byte_order_mark(), "\xEF\xBB\xBF");
    Line line;
    ASSERT_EQ(in.next(line), LineInput::Status::kLine);
    EXPECT_EQ(line.text, "0 HEAD");
  }
  for (std::string input : {"\xEF\xBB" "0 HEAD\n", "\xEF\n", "", "0 HEAD\n"}) {
    StringSource source(input, 1);
    LineInput in(source, 4);
    EXPECT_TRUE(in.take_byte_order_mark().empty()) << input;
    EXPECT_EQ(read_lines(input, 1, 4).size(), input.empty() ? 0u : 1u);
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
  EXPECT_EQ(in.error(), EIO);
}

TEST(LineOutput, KeepsTheOrderOfCopiedAndBorrowedBytes) {
  StringSink sink;
  std::string borrowed = "0123456789";
  {
    LineOutput out(sink, 8);
    out.put("ab");
    out.put_borrowed(std::string_view(borrowed).substr(0, 3));
    out.put_borrowed(std::string_view(borrowed).substr(3, 3));  // joins the run
    out.put('c');
    out.put("a text longer than the buffer");
    for (int i = 0; i < 3000; ++i) out.put('.');  // more pieces than fit
    out.put_borrowed(std::string_view(borrowed).substr(6));
    ASSERT_TRUE(out.flush());
  }
  EXPECT_EQ(sink.bytes, "ab012345ca text longer than the buffer" +
                            std::string(3000, '.') + "6789");
}

TEST(LineOutput, StopsWritingAfterAFailure) {
  StringSink sink(4);
  LineOutput out(sink, 2);
  out.put("abc");
  out.put("defgh");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error(), ENOSPC);
  out.put("x");
  EXPECT_FALSE(out.flush());
  out.clear_failure();
  EXPECT_FALSE(out.failed());
}

}  // namespace
}  // namespace quorvale
