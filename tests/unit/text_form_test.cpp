// The layer that reads every form of input: which form the first bytes say,
// lines split by every kind of line end whatever the reads, and UTF-16 text
// through every rule in both byte orders.
#include "filter/text_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/banner.h"
#include "filter/line_end.h"
#include "filter/line_end_source.h"
#include "filter/text_filter.h"
#include "filter/utf16.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;
using testing::StringSink;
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
    std::string_view line_end = "\n";  // what ends the first line
  } cases[] = {
      {"0 HEAD\n1 CHAR ANSEL\n", kPlain},
      {"0 HEAD\r\n1 CHAR ANSEL\r\n", kPlain, "\r\n"},
      {"0 HEAD\r1 CHAR ANSEL\r", kEightBitEvery, "\r"},
      {"0 HEAD\n\r1 CHAR ANSEL\n\r", kEightBitEvery, "\n\r"},
      // The first CR is followed by a CR.
      {"0 HEAD\r\r\n", kEightBitEvery, "\r"},
      {"0 HEAD\n\n\r", kPlain},  // only the first line end counts
      {"0 HEAD\r\n\r", kPlain, "\r\n"},
      {"\xEF\xBB\xBF"
       "0 HEAD\r",
       kPlain, "\r"},  // a CR at the very end: read as LF, written as CR
      {"\xEF\xBB\xBF"
       "0 HEAD\r1",
       kEightBitEvery, "\r"},
      {"0 HEAD", kPlain},  // no line end at all
      {"", kPlain},
      {"0", kPlain},
      // "0" is written \x30 and "1" \x31 where a 0 byte stands beside them.
      {"\xFF\xFE\x30\0 \0\r\0\n\0"s, kLittle, "\r\n"},
      {"\xFF\xFE\x30\0\r\0\x31\0"s, kLittleEvery, "\r"},
      {"\x30\0\n\0\r\0"s, kLittleEvery, "\n\r"},  // no mark: "0" then 00
      {"\x30\0\n\0\x31\0"s, kLittle},
      {"\xFF\xFE"s, kLittle},
      {"\xFE\xFF\0\x30\0\n"s, kBig},
      {"\xFE\xFF\0\x30\0\r\0\x31"s, kBigEvery, "\r"},
      {"\0\x30\0\n\0\r"s, kBigEvery, "\n\r"},
      {"\0\x30\0\r\0\n"s, kBig, "\r\n"},
      // Line end bytes that are half of another unit are no line end.
      {"\x30\0\n\x0D\x31\0\n\0"s, kLittle},
      {"\x30\0\r\x0A\x31\0"s, kLittle},
      {"\0\x30\x0D\n\0\r\0\x31"s, kBigEvery, "\r"},
      // A 0 byte elsewhere, or "0" without one, is 8-bit text.
      {"0 \0\rx"s, kEightBitEvery, "\r"},
      {"\0\0\r\0"s, kEightBitEvery, "\r"},
      {"\xFE\x31\r\n", kPlain, "\r\n"},
      // Blank lines and spaces before the "0" of UTF-16 without a mark.
      {"\n\0\x30\0\n\0"s, kLittle},
      {" \0\x30\0\r\0\x31\0"s, kLittleEvery, "\r"},
      {"\r\0\n\0 \0\x30\0"s, kLittle, "\r\n"},
      {"\0\n\0 \0\x30\0\n"s, kBig},
      {"\0\r\0\r\0\x30"s, kBigEvery, "\r"},
      {"\0 \0\x30"s, kBig},
      // Anything else after them is 8-bit text, as is 8-bit text that
      // starts with blank lines.
      {"\n\0\x31\0"s, kPlain},
      {"\0\n\0\x31"s, kPlain},
      {"\n\0"s, kPlain},
      {"\n\n0 HEAD\n", kPlain},
      {"\r\n \r\n0 HEAD\r\n", kPlain, "\r\n"},
      {" \n0 HEAD\r1", kPlain},
      {"\r\r0 HEAD\r", kEightBitEvery, "\r"},
  };
  for (const Case& c : cases) {
    TextForm want = c.form;
    want.line_end = c.line_end;
    TextForm form{Encoding::kUtf16BigEndian, LineEnds::kEvery, "\n\r"};
    EXPECT_TRUE(detect_text_form(c.first, true, form))
        << ::testing::PrintToString(c.first);
    EXPECT_EQ(form, want) << ::testing::PrintToString(c.first);
    // Every shorter start either waits for more or already decides the same.
    for (std::size_t size = 0; size < c.first.size(); ++size) {
      TextForm early;
      if (detect_text_form(c.first.substr(0, size), false, early)) {
        EXPECT_EQ(early, want)
            << ::testing::PrintToString(c.first) << " cut at " << size;
      }
    }
  }
}

TEST(TextForm, AnEndlessRunOfBlankUnitsIsDecidedEarly) {
  // Memory stays small however many blank lines lead the input.
  for (bool big_endian : {false, true}) {
    std::string unit = big_endian ? "\0\n"s : "\n\0"s;
    std::string first;
    for (int i = 0; i < 1 << 15; ++i) first += unit;
    TextForm form;
    EXPECT_FALSE(detect_text_form(first, false, form));
    first += unit;
    ASSERT_TRUE(detect_text_form(first, false, form));
    EXPECT_EQ(form, big_endian ? kBig : kLittle);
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

// Whether the first line is a GEDCOM line is told from as few bytes as
// tell it; every shorter start of a case is undecided (unless it is all the
// input) and never decided the other way.
TEST(FirstLine, BeginsAsAGedcomLine) {
  using namespace std::string_literals;
  const struct {
    std::string first;
    FirstLine kind;
  } cases[] = {
      {"0 HEAD\n", FirstLine::kGedcom},
      {"0 HEAD\r\n", FirstLine::kGedcom},
      {"0\n", FirstLine::kGedcom},
      {"0\r", FirstLine::kGedcom},
      {"0", FirstLine::kGedcom},
      {"   12 NOTE x", FirstLine::kGedcom},
      {"0 HEAD >x.txt\n", FirstLine::kGedcom},
      {"\xEF\xBB\xBF"
       "0 HEAD\n",
       FirstLine::kGedcom},
      {"\xFF\xFE" "0\0 \0H\0"s, FirstLine::kGedcom},
      {"\xFE\xFF\0" "0\0 \0H"s, FirstLine::kGedcom},
      {"0\0 \0H\0"s, FirstLine::kGedcom},
      {"\0" "0\0 \0H"s, FirstLine::kGedcom},
      {" \0" "1\0\r\0\n\0"s, FirstLine::kGedcom},
      {"\xFF\xFE" "0\0"s, FirstLine::kGedcom},
      {"<in.ged >out.ged\n", FirstLine::kOther},
      {">out.ged\n", FirstLine::kOther},
      {"\n0 HEAD\n", FirstLine::kOther},
      {"\r\n", FirstLine::kOther},
      {"", FirstLine::kOther},
      {"   \n", FirstLine::kOther},
      {"0HEAD\n", FirstLine::kOther},
      {"2>err.txt\n", FirstLine::kOther},
      {"@I1@ INDI\n", FirstLine::kOther},
      {"\t0 HEAD\n", FirstLine::kOther},
      {"\xEF\xBB\xBF<in.ged\n", FirstLine::kOther},
      {"\xEF\xBB", FirstLine::kOther},
      {"\xFF\xFE<\0"s, FirstLine::kOther},
      {"\xFF\xFE" "0\x01"s, FirstLine::kOther},
      {"\n\0" "0\0"s, FirstLine::kOther},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_line_kind(c.first, true), c.kind) << c.first;
    for (std::size_t size = 0; size < c.first.size(); ++size) {
      FirstLine part = first_line_kind(c.first.substr(0, size), false);
      EXPECT_TRUE(part == c.kind || part == FirstLine::kUndecided)
          << c.first << ", its first " << size << " bytes";
    }
  }
  // Known before the line has come whole: a pipe need not bring more.
  EXPECT_EQ(first_line_kind("0 ", false), FirstLine::kGedcom);
  EXPECT_EQ(first_line_kind("  1\r", false), FirstLine::kGedcom);
  EXPECT_EQ(first_line_kind("<", false), FirstLine::kOther);
  EXPECT_EQ(first_line_kind("  0", false), FirstLine::kUndecided);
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

// The units of `text` as bytes in the given byte order.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string out;
  for (char16_t unit : text) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  }
  return out;
}

// ASCII text as UTF-16 units.
std::u16string widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::string filter_in_form(TextForm form, const std::string& input,
                           std::size_t chunk = 1 << 20,
                           std::size_t block = LineInput::kBlock) {
  StringSource source(input, chunk);
  StringSink sink;
  FilterResult result = run_filter_in_form(form, source, sink, block, block);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded);
  return sink.bytes;
}

// Inputs that reach every rule, the parser's messages and the mark.
const std::string kRuleInputs[] = {
    "0 @I1@ INDI\n1 NAME John /Smith/\n1 ALIA Johnny /Smith/\n\n1 SEX M\n"
    "X BIRT\n0 @S1@ SOUR\n1 REPO @R7@\n0 TRLR\n",
    "1 _MILT Army\n2 DATE BET. 1940 - 1945\n1 _DEG BA\n1 _MDCL Town  \n"
    "2 DATE BET.1960-1964\n",
    "1 OCCU x\n2 DATE BEF.1900\n2 DATE AFT. 1900\n2 DATE ABT.\n2 DATE UNKNOWN\n"
    "2 DATE PRIVATE\n2 DATE BET. 1900\n1 RESI\n2 DATE BET. - 1910\n",
    "0\n0 @I1@\n1 @X@ FAMC\n0 @I1 INDI\n1 @I1 INDI\n1.5 NAME\n99999999999 ALIA "
    "x\n",
    "0 HEAD\n1 NOTE last",
};

TEST(Utf16, EveryRuleWritesTheSameTextInTheInputsByteOrder) {
  for (const std::string& input : kRuleInputs) {
    std::string expected8 = filter_text(input);
    for (bool big : {false, true}) {
      TextForm form{
          big ? Encoding::kUtf16BigEndian : Encoding::kUtf16LittleEndian,
          LineEnds::kLineFeed};
      std::string in = utf16(widen(input), big);
      std::string expected = utf16(widen(expected8), big);
      for (std::size_t chunk : {1, 2, 3, 7, 1 << 20}) {
        for (std::size_t block : {1, 5, 4096}) {
          EXPECT_EQ(filter_in_form(form, in, chunk, block), expected)
              << input << (big ? " big-endian" : " little-endian") << " chunk "
              << chunk << " block " << block;
        }
      }
    }
  }
}

TEST(Utf16, UnitsBeyondAsciiPassThroughEveryRule) {
  const std::u16string kHigh(1, char16_t{0xD800}), kLow(1, char16_t{0xDC00});
  // Units whose bytes, taken alone, would be LF, CR, space, @, / or a digit.
  const std::u16string kLookAlikes = {0x0A0A, 0x0D0D, 0x2020, 0x4040,
                                      0x2F2F, 0x3030, 0x0A00, 0x0100};
  std::u16string input =
      u"\uFEFF0 HEAD\n1 NAME J\u00e9r\u00f4me /M\u00fcller/\n"
      u"1 ALIA Zo\u00eb /\u0141\u00f3d\u017a/" +
      kLow + kHigh +
      u"\n"
      u"1 NOTE \U0001F600 \u20ac" +
      kLookAlikes + std::u16string(1, 0) +
      u"\n"
      u"1 _MDCL \u00c5re  \n2 DATE BEF.\u00e9t\u00e9\n"
      u"\u00e9 HEAD\n1 N\u00c4ME x" +
      kHigh + u"\n1 NOTE " + kLow + u"\n";
  std::u16string expected =
      u"\uFEFF0 HEAD\n1 NAME J\u00e9r\u00f4me /M\u00fcller/\n"
      u"2 NICK Zo\u00eb \u0141\u00f3d\u017a" + kLow + kHigh + u"\n"
      u"1 NOTE \U0001F600 \u20ac" +
      kLookAlikes + std::u16string(1, 0) +
      u"\n"
      u"1 EVEN\n2 TYPE Medical\n2 NOTE \u00c5re  \n2 DATE BEF \u00e9t\u00e9\n"
      QUORVALE_BANNER u": Error: GEDCOM level is not numeric on record 7\n"
      u"\u00e9 HEAD\n1 N\u00c4ME x" +
      kHigh + u"\n1 NOTE " + kLow + u"\n";
  for (bool big : {false, true}) {
    TextForm form{
        big ? Encoding::kUtf16BigEndian : Encoding::kUtf16LittleEndian,
        LineEnds::kLineFeed};
    for (std::size_t chunk : {1, 3, 1 << 20}) {
      EXPECT_EQ(filter_in_form(form, utf16(input, big), chunk, 7),
                utf16(expected, big))
          << (big ? "big-endian" : "little-endian") << " chunk " << chunk;
    }
  }
}

TEST(Utf16, AnOddLastByteIsWrittenLastAsItCame) {
  for (bool big : {false, true}) {
    TextForm form{
        big ? Encoding::kUtf16BigEndian : Encoding::kUtf16LittleEndian,
        LineEnds::kLineFeed};
    for (std::size_t chunk : {1, 2, 3, 1 << 20}) {
      // The last line, its line end missing, is handled as a whole line
      // before the byte; a byte after the last line end makes no line.
      EXPECT_EQ(filter_in_form(form, utf16(u"1 NOTE a\n0 TRLR", big) + "\x7F",
                               chunk, 4),
                utf16(u"1 NOTE a\n0 TRLR\n", big) + "\x7F");
      EXPECT_EQ(
          filter_in_form(form, utf16(u"1 NOTE a\n", big) + '\n', chunk, 4),
          utf16(u"1 NOTE a\n", big) + '\n');
      EXPECT_EQ(filter_in_form(form, std::string(1, '\0'), chunk, 4),
                std::string(1, '\0'));
    }
  }
}

TEST(Utf16, OldLineEndsBecomeLineFeeds) {
  std::u16string input = u"\uFEFF0 HEAD\n\r1 NAME a\r\n\r\n\r1 ALIA B/o/b\n\r";
  std::u16string expected = u"\uFEFF0 HEAD\n1 NAME a\n2 NICK Bob\n";
  for (bool big : {false, true}) {
    TextForm form{
        big ? Encoding::kUtf16BigEndian : Encoding::kUtf16LittleEndian,
        LineEnds::kEvery};
    for (std::size_t chunk = 1; chunk < 9; ++chunk) {
      EXPECT_EQ(filter_in_form(form, utf16(input, big), chunk, 3),
                utf16(expected, big));
    }
  }
  // Record numbers count the lines, whatever ends them.
  EXPECT_EQ(filter_in_form(kEightBitEvery, "0 HEAD\r\r\nX\r"), QUORVALE_BANNER
            ": Error: GEDCOM level is not numeric on record "
            "3\nX\n0 HEAD\n");
}

TEST(Utf16, ASinkFailureIsReported) {
  StringSource source(
      utf16(widen("1 NOTE " + std::string(1000, 'x') + "\n"), false) + "z");
  StringSink sink(100);
  FilterResult result = run_filter_in_form(kLittle, source, sink, 64, 64);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kWriteFailed);
  EXPECT_EQ(result.error.code(), ENOSPC);
  EXPECT_LE(sink.bytes.size(), 100u);
}

TEST(Utf16, EveryUnitComesBackAsItWas) {
  std::u16string units;
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit)
    units += static_cast<char16_t>(unit);
  for (bool big : {false, true}) {
    for (std::size_t chunk : {1, 2, 3, 4096}) {
      std::string bytes = utf16(units, big);
      StringSource source(bytes, chunk);
      Utf16Source decoded(source, big);
      StringSink sink;
      Utf16Sink encoded(sink, big);
      char buffer[7];
      // Small reads and writes split the byte sequences of the units.
      for (ReadResult got;
           (got = decoded.read(buffer, 1 + chunk % 7)).count > 0;)
        ASSERT_TRUE(encoded.write(buffer, got.count).ok());
      ASSERT_TRUE(encoded.finish(decoded.odd_last_byte()).ok());
      EXPECT_TRUE(sink.bytes == bytes) << "chunk " << chunk;
    }
  }
}

TEST(Utf16Sink, WritesStrayBytesAsTheirOwnUnits) {
  StringSink sink;
  Utf16Sink out(sink, false);
  // A lone continuation byte, a lead byte cut short by another lead or by
  // ASCII, and one cut short by the end.
  ASSERT_TRUE(
      out.write("\x80"
                "\xC3"
                "\xE2\x82"
                "a"
                "\xE2",
                6)
          .ok());
  ASSERT_TRUE(out.finish("").ok());
  EXPECT_EQ(sink.bytes, utf16(u"\u0080\u00c3\u00e2\u0082a\u00e2", false));
}

TEST(Utf16, SurrogatesReadAsUtf8TextForAReader) {
  const struct {
    std::u16string units;
    std::string shown;
  } cases[] = {
      {u"X M\u00fcller \u20ac", "X M\xC3\xBCller \xE2\x82\xAC"},
      // U+1F600 and U+20000, each a pair of surrogates.
      {u"X \xD83D\xDE00 \xD840\xDC00", "X \xF0\x9F\x98\x80 \xF0\xA0\x80\x80"},
      // Alone, in the wrong order, one at each end.
      {u"\xDC00 \xD800", "\xEF\xBF\xBD \xEF\xBF\xBD"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      // The units just outside the surrogates.
      {u"\xD7FF\xE000", "\xED\x9F\xBF\xEE\x80\x80"},
  };
  for (const auto& c : cases) {
    StringSource source(utf16(c.units, false));
    Utf16Source decoded(source, false);
    std::string bytes;
    char buffer[64];
    for (;;) {
      ReadResult read = decoded.read(buffer, sizeof buffer);
      if (read.count == 0) break;
      bytes.append(buffer, read.count);
    }
    std::string room;
    EXPECT_EQ(utf8_text(bytes, room), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

// The shell reads the command line through the same line input; the form
// is that of the bytes after it, some of which sit in the buffer already.
// `text` with each line feed made the line end the filter writes for an
// input whose first line ends in `input_end`.
template <typename Char>
std::basic_string<Char> written(std::basic_string_view<Char> text,
                                std::string_view input_end) {
  std::string_view end = output_line_end(input_end);
  std::basic_string<Char> out;
  for (Char c : text) {
    if (c == '\n') {
      for (char e : end) out += static_cast<Char>(e);
    } else {
      out += c;
    }
  }
  return out;
}
std::string written(std::string_view text, std::string_view input_end) {
  return written<char>(text, input_end);
}
std::u16string written(std::u16string_view text, std::string_view input_end) {
  return written<char16_t>(text, input_end);
}

TEST(AnyForm, IsDecidedFromTheBytesAfterTheCommandLine) {
  struct Case {
    std::string after;  // the filter's input
    std::string output;
  } cases[] = {
      {"0 HEAD\r1 ALIA a/b\r0 TRLR",
       written("0 HEAD\n1 ALIA a/b\n0 TRLR\n", "\r")},
      {"0 HEAD\n\r1 ALIA a/b\n\r", written("0 HEAD\n1 ALIA a/b\n", "\n\r")},
      {"0 HEAD\r\n1 NOTE a\rb\r\n", written("0 HEAD\n1 NOTE a\rb\n", "\r\n")},
      // A lone LF inside CR LF text ends a line, written with CR LF.
      {"0 HEAD\r\n1 NAME a\n1 ALIA b\r\n",
       written("0 HEAD\n1 NAME a\n2 NICK b\n", "\r\n")},
      // Line feeds found ahead while the command line was read stay right
      // when more must be read to decide.
      {"0 HEAD\n1 NOTE a\n1 NOTE b\n", "0 HEAD\n1 NOTE a\n1 NOTE b\n"},
      {utf16(u"\uFEFF0 HEAD\r\n1 ALIA a/b\r\n", false),
       utf16(written(u"\uFEFF0 HEAD\n1 ALIA a/b\n", "\r\n"), false)},
      {utf16(u"0 HEAD\n\r1 ALIA a/b", true) + "x",
       utf16(written(u"0 HEAD\n1 ALIA a/b\n", "\n\r"), true) + "x"},
      {utf16(u"0 HEAD\r1 ALIA a/b\n", false),
       utf16(written(u"0 HEAD\n1 ALIA a/b\n", "\r"), false)},
      {"", ""},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk = 1; chunk < 40; ++chunk) {
      for (const char* line_end : {"\r\n", "\n", "\r"}) {
        StringSource source("<in.ged" + std::string(line_end) + c.after, chunk);
        StringSink sink;
        LineInput in(source, 4);
        LineOutput out(sink, 4);
        Line command;
        ASSERT_EQ(in.next_typed_line(command), LineInput::Status::kLine);
        ASSERT_EQ(command.text, "<in.ged");
        out.put("prompt:");
        FilterResult result = run_filter_any_form(in, out, 3, 5);
        EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded);
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(sink.bytes, "prompt:" + c.output)
            << ::testing::PrintToString(c.after) << " chunk " << chunk
            << " command line end " << ::testing::PrintToString(line_end);
      }
    }
  }
}

TEST(AnyForm, AFailedReadWhileDecidingIsReportedAfterTheLines) {
  StringSource source(utf16(u"0 HEAD\n1 NOTE a", false), 3, EIO);
  StringSink sink;
  LineInput in(source, 4);
  LineOutput out(sink, 4);
  FilterResult result = run_filter_any_form(in, out, 3, 5);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kReadFailed);
  EXPECT_EQ(result.error.code(), EIO);
  EXPECT_EQ(sink.bytes, utf16(u"0 HEAD\n", false));
}

// Input typed line by line: each read hands out one line and may wait (as at
// a terminal), so the hook is called before every read; what the output
// holds at that moment is kept, by the count of lines handed out so far.
class TypedSource final : public ByteSource {
 public:
  TypedSource(std::vector<std::string> lines, const StringSink& shown)
      : lines_(std::move(lines)), shown_(shown) {}

  ReadResult read(char* buffer, std::size_t capacity) override {
    if (hook_ != nullptr) {
      hook_->before_waiting();
      seen.emplace_back(next_, shown_.bytes);
    }
    if (next_ == lines_.size()) return ReadResult::end();
    const std::string& line = lines_[next_++];
    EXPECT_GE(capacity, line.size());
    std::memcpy(buffer, line.data(), line.size());
    return ReadResult::bytes(line.size());
  }
  void call_before_waiting(BeforeWaiting* hook) override { hook_ = hook; }

  // The output shown before each waiting read, with the lines read by then.
  std::vector<std::pair<std::size_t, std::string>> seen;

 private:
  std::vector<std::string> lines_;
  const StringSink& shown_;
  std::size_t next_ = 0;
  BeforeWaiting* hook_ = nullptr;
};

// Before each read that may wait, everything written but the held line has
// gone out, through the UTF-16 and line-end layers too: an ordinary line
// and a NICK line once the next line has been read, a rewritten line at
// once.
TEST(AnyForm, ShowsWhatIsWrittenBeforeWaitingForTheNextLine) {
  const std::string typed[] = {"0 HEAD", "1 NAME typed", "1 ALIA Jo /X/",
                               "1 DATE ABT. 1900", "0 TRLR"};
  // What shows once each count of lines has been read.
  const std::string shown[] = {
      "",
      "",
      "0 HEAD\n",
      "0 HEAD\n",
      "0 HEAD\n1 NAME typed\n2 NICK Jo X\n1 DATE ABT 1900\n",
      "0 HEAD\n1 NAME typed\n2 NICK Jo X\n1 DATE ABT 1900\n0 TRLR\n",
  };
  struct Form {
    const char* name;
    const char* line_end;
    bool utf16;
    bool big_endian;
  } forms[] = {
      {"LF", "\n", false, false},           {"CR LF", "\r\n", false, false},
      {"CR", "\r", false, false},           {"UTF-16 LF", "\n", true, false},
      {"UTF-16 CR LF", "\r\n", true, true}, {"UTF-16 CR", "\r", true, true},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    auto encoded = [&](const std::string& text) {
      return form.utf16 ? utf16(widen(text), form.big_endian) : text;
    };
    // The lines shown end as the typed ones do.
    auto written_as_typed = [&](const std::string& text) {
      return encoded(written(text, form.line_end));
    };
    std::vector<std::string> lines;
    for (const std::string& line : typed)
      lines.push_back(encoded(line + form.line_end));
    StringSink sink;
    TypedSource source(lines, sink);
    LineInput in(source);
    LineOutput out(sink);
    FilterResult result = run_filter_any_form(in, out);
    EXPECT_EQ(result.outcome, FilterResult::Outcome::kEnded);
    EXPECT_EQ(sink.bytes, written_as_typed(shown[std::size(typed)]));
    // Deciding the form may read the first two lines; every read after
    // that waits with all but the held line shown.
    ASSERT_FALSE(source.seen.empty());
    std::size_t waits_from = source.seen.front().first;
    EXPECT_LE(waits_from, 2u);
    for (const auto& [read, bytes] : source.seen) {
      SCOPED_TRACE(::testing::Message() << read << " lines read");
      EXPECT_EQ(read, waits_from++);
      EXPECT_EQ(bytes, written_as_typed(shown[read]));
    }
    EXPECT_EQ(waits_from, std::size(typed) + 1);
  }
}

}  // namespace
}  // namespace quorvale
