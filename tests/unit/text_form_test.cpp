// The layer that reads every form of input: which form the first bytes say,
// and lines split by every kind of line end whatever the reads.
#include "filter/text_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/line_end_source.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSource;

constexpr TextForm kPlain{};
constexpr TextForm kEightBitEvery{Encoding::kEightBit, LineEnds::kEvery};
constexpr TextForm kLittle{Encoding::kUtf16LittleEndian, LineEnds::kLineFeed};
constexpr TextForm kLittleEvery{Encoding::kUtf16LittleEndian, LineEnds::kEvery};
constexpr TextForm kBig{Encoding::kUtf16BigEndian, LineEnds::kLineFeed};
constexpr TextForm kBigEvery{Encoding::kUtf16BigEndian, LineEnds::kEvery};

using namespace std::string_literals;

TEST(TextForm, IsDecidedFromTheFirstBytes) {
  struct Case {
    std::string first;
    TextForm form;
  } cases[] = {
      {"0 HEAD\n1 CHAR ANSEL\n", kPlain},
      {"0 HEAD\r\n1 CHAR ANSEL\r\n", kPlain},
      {"0 HEAD\r1 CHAR ANSEL\r", kEightBitEvery},
      {"0 HEAD\n\r1 CHAR ANSEL\n\r", kEightBitEvery},
      {"0 HEAD\r\r\n", kEightBitEvery},  // the first CR is followed by a CR
      {"0 HEAD\n\n\r", kPlain},          // only the first line end counts
      {"0 HEAD\r\n\r", kPlain},
      {"\xEF\xBB\xBF"
       "0 HEAD\r",
       kPlain},  // a CR at the very end: as LF
      {"\xEF\xBB\xBF"
       "0 HEAD\r1",
       kEightBitEvery},
      {"0 HEAD", kPlain},  // no line end at all
      {"", kPlain},
      {"0", kPlain},
      // "0" is written \x30 and "1" \x31 where a 0 byte stands beside them.
      {"\xFF\xFE\x30\0 \0\r\0\n\0"s, kLittle},
      {"\xFF\xFE\x30\0\r\0\x31\0"s, kLittleEvery},
      {"\x30\0\n\0\r\0"s, kLittleEvery},  // no mark: "0" then 00
      {"\x30\0\n\0\x31\0"s, kLittle},
      {"\xFF\xFE"s, kLittle},
      {"\xFE\xFF\0\x30\0\n"s, kBig},
      {"\xFE\xFF\0\x30\0\r\0\x31"s, kBigEvery},
      {"\0\x30\0\n\0\r"s, kBigEvery},
      {"\0\x30\0\r\0\n"s, kBig},
      // Line end bytes that are half of another unit are no line end.
      {"\x30\0\n\x0D\x31\0\n\0"s, kLittle},
      {"\x30\0\r\x0A\x31\0"s, kLittle},
      {"\0\x30\x0D\n\0\r\0\x31"s, kBigEvery},
      // A 0 byte elsewhere, or "0" without one, is 8-bit text.
      {"0 \0\rx"s, kEightBitEvery},
      {"\0\0\r\0"s, kEightBitEvery},
      {"\xFE\x31\r\n", kPlain},
  };
  for (const Case& c : cases) {
    TextForm form{Encoding::kUtf16BigEndian, LineEnds::kEvery};
    EXPECT_TRUE(detect_text_form(c.first, true, form))
        << ::testing::PrintToString(c.first);
    EXPECT_EQ(form, c.form) << ::testing::PrintToString(c.first);
    // Every shorter start either waits for more or already decides the same.
    for (std::size_t size = 0; size < c.first.size(); ++size) {
      TextForm early;
      if (detect_text_form(c.first.substr(0, size), false, early)) {
        EXPECT_EQ(early, c.form)
            << ::testing::PrintToString(c.first) << " cut at " << size;
      }
    }
  }
}

std::vector<std::string> read_lines(const std::string& input, LineEnds ends,
                                    std::size_t chunk, std::size_t block) {
  StringSource source(input, chunk);
  LineEndSource every(source);
  LineInput in(
      ends == LineEnds::kEvery ? static_cast<ByteSource&>(every) : source,
      block);
  std::vector<std::string> lines;
  Line line;
  while (in.next(line) == LineInput::Status::kLine)
    lines.emplace_back(line.text);
  return lines;
}

TEST(LineEnds, SplitLinesWhereverTheReadsEnd) {
  struct Case {
    std::string input;
    LineEnds ends;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\rb\rc\r", LineEnds::kEvery, {"a", "b", "c"}},
      {"a\n\rb\n\rc", LineEnds::kEvery, {"a", "b", "c"}},
      {"a\r\nb\r\n", LineEnds::kEvery, {"a", "b"}},
      {"a\nb\n", LineEnds::kEvery, {"a", "b"}},
      // Each pair once, greedily from the left; two alike are two ends.
      {"a\r\n\rb", LineEnds::kEvery, {"a", "", "b"}},
      {"a\n\r\nb", LineEnds::kEvery, {"a", "", "b"}},
      {"a\r\rb\n\nc", LineEnds::kEvery, {"a", "", "b", "", "c"}},
      {"a\n\r\r\nb", LineEnds::kEvery, {"a", "", "b"}},
      {"\r\n\r", LineEnds::kEvery, {"", ""}},
      {"\r", LineEnds::kEvery, {""}},
      {"", LineEnds::kEvery, {}},
      {std::string("\0\r\0", 3),
       LineEnds::kEvery,
       {std::string(1, '\0'), std::string(1, '\0')}},
      // Only a line feed ends a line; a CR before it, or at the very end, is
      // dropped; any other CR is a character.
      {"a\rb\r\nc\r\r\nd\r", LineEnds::kLineFeed, {"a\rb", "c\r", "d"}},
      {"a\n\rb\n", LineEnds::kLineFeed, {"a", "\rb"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk = 1; chunk <= c.input.size() + 1; ++chunk) {
      for (std::size_t block : {1, 2, 3, 64}) {
        EXPECT_EQ(read_lines(c.input, c.ends, chunk, block), c.lines)
            << ::testing::PrintToString(c.input) << " chunk " << chunk
            << " block " << block;
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
