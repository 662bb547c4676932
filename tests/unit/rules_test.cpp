/*
 * Checks the functions that write levels, custom events and dates by comparing the exact bytes
 * that reach an in-memory sink. Each table row goes through a small helper that builds a sink and
 * an output, runs the writer under test, flushes and hands back the bytes. Rows for events and
 * dates are then written again at every fill level of two small buffers and with both line ends,
 * so a line must come out the same wherever the buffer runs out. Expected text is spelled with
 * plain line feeds and converted just before it is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "filter/custom_events.h"
#include "filter/date_rules.h"
#include "filter/level.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::StringSink;

// Calls `write` once, before returning, so a lambda may capture by reference and a result it
// stores is ready when this returns. The output is left at its default block size and line end,
// and the expected strings compared with it use plain line feeds.
template <typename Write>
std::string written(Write write) {
  StringSink sink;
  LineOutput out(sink);
  write(out);
  // The sink is read right after this, so bytes still waiting in the output have to be pushed out
  // first.
  out.flush();
  return sink.bytes;
}

// What `write` writes when it finds `before` bytes already in an output
// buffer of `block` bytes, with the line end `end`: near the buffer's end a
// line has no room to be written whole, and is written piece by piece.
template <typename Write>
std::string written_after(std::size_t block, std::size_t before,
                          std::string_view end, Write write) {
  StringSink sink;
  LineOutput out(sink, block);
  // The line end has to be in place before `write` runs, since it is the lines written there that
  // are compared.
  out.set_line_end(end);
  out.put(std::string(before, '.'));
  write(out);
  out.flush();
  // Drops the filler. `substr` throws when its start lies past the end, so the start is capped: if
  // fewer than `before` bytes arrived, the result is empty and the comparison fails instead of the
  // test ending in an exception.
  return sink.bytes.substr(std::min(before, sink.bytes.size()));
}

// Turns each line feed into `end` and keeps every other character: with CR LF, "1 EVEN\n" becomes
// "1 EVEN\r\n". With a lone line feed the text comes back unchanged.
std::string with_line_end(const std::string& lines, std::string_view end) {
  std::string text;
  for (char c : lines) {
    if (c == '\n')
      text += end;
    else
      text += c;
  }
  return text;
}

// Checks that `write` writes `lines`, each line feed there the line end, at
// every place of output buffers of a few sizes, with either line end.
template <typename Write>
void expect_written_anywhere(Write write, const std::string& lines,
                             const std::string& what) {
  for (std::string_view end : {"\n", "\r\n"}) {
    std::string expected = with_line_end(lines, end);
    for (std::size_t block : {16, 64}) {
      // The bound is inclusive so that a completely full buffer is tried too. That gives 17 places
      // for 16 bytes and 65 for 64, so 164 comparisons in one call over both line ends.
      for (std::size_t before = 0; before <= block; ++before) {
        // A failed ASSERT leaves only this helper: the remaining places of this one line are
        // skipped, while the caller goes on with its next case.
        ASSERT_EQ(written_after(block, before, end, write), expected)
            << what << ", in " << block << " bytes after " << before
            << ", line end " << ::testing::PrintToString(end);
      }
    }
  }
}

// Levels are handled as digit strings of any length. The longest row is a hundred nines, beyond
// any built-in integer type, where adding one carries through every digit and makes the result one
// digit longer.
TEST(Levels, AreWrittenExactlyWithoutLeadingZeros) {
  const std::string nines(100, '9');
  std::string power_of_ten(101, '0');
  power_of_ten[0] = '1';
  struct Case {
    std::string digits, level, plus_one;
  } cases[] = {
      {"", "0", "1"},         {"0", "0", "1"},         {"00", "0", "1"},
      {"7", "7", "8"},        {"007", "7", "8"},       {"9", "9", "10"},
      {"19", "19", "20"},     {"099", "99", "100"},    {"1299", "1299", "1300"},
      {"99999999999", "99999999999", "100000000000"},
      {nines, nines, power_of_ten},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](LineOutput& o) { put_level(o, c.digits); }), c.level);
    EXPECT_EQ(written([&](LineOutput& o) { put_level_plus_one(o, c.digits); }),
              c.plus_one)
        << c.digits;
  }
  // No digits at all counts as zero, as the empty row above is written "0". A single nonzero digit
  // anywhere, as in "010", makes the level nonzero.
  EXPECT_TRUE(level_is_zero(""));
  EXPECT_TRUE(level_is_zero("000"));
  EXPECT_FALSE(level_is_zero("010"));
}

TEST(CustomEvents, BecomeEvenEventsWithTheirType) {
  struct Case {
    // `lines` is the whole output. The lines below the event take the level plus one, so "9" leads
    // to "10"; an empty value gives no NOTE line, and spaces inside or at the end of a value are
    // kept.
    std::string level, tag, value, lines;
  } cases[] = {
      {"1", "_MILT", "Army 1940",
       "1 EVEN\n2 TYPE Military service\n2 NOTE Army 1940\n"},
      {"1", "_DEG", "BA", "1 EVEN\n2 TYPE Degree\n2 NOTE BA\n"},
      {"1", "_MDCL", "Died in infancy",
       "1 EVEN\n2 TYPE Medical\n2 NOTE Died in infancy\n"},
      {"0", "_MILT", "", "0 EVEN\n1 TYPE Military service\n"},
      {"2", "_DEG", "", "2 EVEN\n3 TYPE Degree\n"},
      {"01", "_DEG", "BA", "1 EVEN\n2 TYPE Degree\n2 NOTE BA\n"},
      {"1", "_MILT", "Age: 53, U.S. Volunteers  ",
       "1 EVEN\n2 TYPE Military service\n2 NOTE Age: 53, U.S. Volunteers  \n"},
      {"9", "_DEG", "High  School",
       "9 EVEN\n10 TYPE Degree\n10 NOTE High  School\n"},
      {"9", "_MDCL", "", "9 EVEN\n10 TYPE Medical\n"},
      {"1", "_MDCL", "Grey eyes,  Brown hair  ",
       "1 EVEN\n2 TYPE Medical\n2 NOTE Grey eyes,  Brown hair  \n"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so a match in an earlier row can't stand in for this one.
    bool matched = false;
    EXPECT_EQ(written([&](LineOutput& o) {
                matched = write_custom_event(c.level, c.tag, c.value, o);
              }),
              c.lines)
        << c.tag << " " << c.value;
    EXPECT_TRUE(matched);
    expect_written_anywhere(
        [&](LineOutput& o) { write_custom_event(c.level, c.tag, c.value, o); },
        c.lines, c.tag + " " + c.value);
  }
  // Tags match whole and by case: a shorter, longer or lower-case spelling is refused. A refusal
  // must also leave the output empty, not just return false.
  for (std::string tag : {"_milt", "_MILTX", "_MIL", "EVEN", "_MDC", "DATE"}) {
    EXPECT_EQ(written([&](LineOutput& o) {
                EXPECT_FALSE(write_custom_event("1", tag, "x", o));
              }),
              "")
        << tag;
  }
}

TEST(DateRules, RewriteFreeFormValues) {
  struct Case {
    // `previous_tag` picks the words of a range: FROM and TO after OCCU, RESI or _MILT, otherwise
    // BET and AND. Only the first hyphen splits a range. `line` leaves out its line feed, which is
    // added when comparing.
    std::string previous_tag, level, value, line;
  } cases[] = {
      {"OCCU", "2", "BET. 1900 - 1910", "2 DATE FROM 1900 TO 1910"},
      {"RESI", "2", "BET. 1900 - 1910", "2 DATE FROM 1900 TO 1910"},
      {"_MILT", "2", "BET. 1940 - 1945", "2 DATE FROM 1940 TO 1945"},
      {"BIRT", "2", "BET. 1900 - 1910", "2 DATE BET 1900 AND 1910"},
      {"", "2", "BET. 1900 - 1910", "2 DATE BET 1900 AND 1910"},
      {"OCCUX", "2", "BET. 1900 - 1910", "2 DATE BET 1900 AND 1910"},
      {"occu", "2", "BET. 1900 - 1910", "2 DATE BET 1900 AND 1910"},
      {"DATE", "2", "BET. 1900 - 1910", "2 DATE BET 1900 AND 1910"},
      // A range never glues its words to the dates, but keeps the input's
      // own spacing where there is some.
      {"OCCU", "2", "BET. 1900-1910", "2 DATE FROM 1900 TO 1910"},
      {"BIRT", "2", "BET. 1900-1910", "2 DATE BET 1900 AND 1910"},
      {"OCCU", "2", "BET.1900-1910", "2 DATE FROM 1900 TO 1910"},
      {"OCCU", "2", "BET.  1900 - 1910", "2 DATE FROM  1900 TO 1910"},
      {"BIRT", "2", "BET. 1900  -  1910", "2 DATE BET 1900  AND  1910"},
      {"RESI", "2", "BET. 12 JAN 1900 - 3 FEB 1910", "2 DATE FROM 12 JAN 1900 TO 3 FEB 1910"},
      {"BIRT", "2", "BET. 1900 - 1910 - 1920", "2 DATE BET 1900 AND 1910 - 1920"},
      {"BIRT", "2", "BET. - 1910", "2 DATE BET AND 1910"},
      {"BIRT", "2", "BET. 1900 -", "2 DATE BET 1900 AND"},
      {"BIRT", "2", "BET. -", "2 DATE BET AND"},
      // "BET." without a hyphen is no range and stays as written.
      {"OCCU", "2", "BET. 1900", "2 DATE BET. 1900"},
      {"OCCU", "2", "BET.", "2 DATE BET."},
      {"any", "2", "UNKNOWN", "2 DATE (Unknown)"},
      {"any", "2", "PRIVATE", "2 DATE (Private)"},
      {"any", "2", "Unknown", "2 DATE Unknown"},
      {"any", "2", "UNKNOWN ", "2 DATE UNKNOWN "},
      {"any", "2", "BEF. 1900", "2 DATE BEF 1900"},
      {"any", "2", "AFT. 3 MAR 1900", "2 DATE AFT 3 MAR 1900"},
      {"any", "2", "ABT. 1900", "2 DATE ABT 1900"},
      {"any", "2", "BEF.1900", "2 DATE BEF 1900"},
      {"any", "2", "BEF.  1900", "2 DATE BEF  1900"},
      {"any", "2", "BEF. ", "2 DATE BEF "},
      {"any", "2", "BEF.", "2 DATE BEF "},
      {"any", "2", "BEF", "2 DATE BEF"},
      {"any", "2", "ABT 1900", "2 DATE ABT 1900"},
      {"any", "2", "bef. 1900", "2 DATE bef. 1900"},
      {"any", "2", "DEC. 1900", "2 DATE DEC. 1900"},
      {"any", "2", "AFT,1900", "2 DATE AFT,1900"},
      {"any", "2", "PRIV", "2 DATE PRIV"},
      {"any", "02", "12 JAN 1900", "2 DATE 12 JAN 1900"},
      {"any", "1", "12 MAR 2005", "1 DATE 12 MAR 2005"},
      {"any", "2", "", "2 DATE "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(written([&](LineOutput& o) {
                write_date(c.level, c.value, c.previous_tag, o);
              }),
              c.line + "\n")
        << "after " << c.previous_tag << ": " << c.value;
    expect_written_anywhere(
        [&](LineOutput& o) {
          write_date(c.level, c.value, c.previous_tag, o);
        },
        c.line + "\n", "after " + c.previous_tag + ": " + c.value);
  }
}

// A rewritten line is copied in pieces, a short piece otherwise than a long
// one: values, dates and levels of every length around those sizes.
TEST(Rules, WriteValuesOfEveryLength) {
  // The text is 47 characters long, so every prefix up to 40 has its full size. It holds no
  // hyphen, which keeps the one added below the first in the value, and its prefixes end now in a
  // digit, now in a space.
  const std::string text = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19";
  struct Level {
    std::string digits, level, plus_one;
  } levels[] = {
      {"1", "1", "2"}, {"8", "8", "9"}, {"9", "9", "10"}, {"012", "12", "13"}};
  for (const Level& l : levels) {
    for (std::size_t size = 0; size <= 40; ++size) {
      std::string v = text.substr(0, size);
      // A shorter second date gives the two sides different lengths. At size 3 the RESI value is
      // "BET. 1 2-1" and becomes "FROM 1 2 TO 1"; at size 1 the half is empty, and "BET. 1-"
      // becomes "FROM 1 TO" with no space after it.
      std::string half = v.substr(0, size / 2);
      // Expected lines start with the level stripped of zeros, while the calls pass the raw
      // digits, so "012" must come out as "12".
      std::string date = l.level + " DATE ";
      struct DateCase {
        std::string previous_tag, value, line;
      } dates[] = {
          {"", v, date + v},
          {"", "ABT. " + v, date + "ABT " + v},
          {"", "AFT." + v, date + "AFT " + v},
          {"", "BET. " + v + " - " + v, date + "BET " + v + " AND " + v},
          // No space of the input's around the hyphen: the words get one,
          // unless a date ends in one already.
          {"RESI", "BET. " + v + "-" + half,
           date + "FROM " + v + (size != 0 && v.back() != ' ' ? " " : "") +
               "TO" + (half.empty() ? "" : " ") + half},
      };
      for (const DateCase& d : dates) {
        expect_written_anywhere(
            [&](LineOutput& o) {
              write_date(l.digits, d.value, d.previous_tag, o);
            },
            d.line + "\n", l.digits + " DATE " + d.value);
      }
      expect_written_anywhere(
          [&](LineOutput& o) { write_custom_event(l.digits, "_MDCL", v, o); },
          l.level + " EVEN\n" + l.plus_one + " TYPE Medical\n" +
              (size != 0 ? l.plus_one + " NOTE " + v + "\n" : ""),
          l.digits + " _MDCL " + v);
      // The same values behind a longer TYPE text, which moves the NOTE line to other places in
      // the buffer.
      expect_written_anywhere(
          [&](LineOutput& o) { write_custom_event(l.digits, "_MILT", v, o); },
          l.level + " EVEN\n" + l.plus_one + " TYPE Military service\n" +
              (size != 0 ? l.plus_one + " NOTE " + v + "\n" : ""),
          l.digits + " _MILT " + v);
    }
  }
}

}  // namespace
}  // namespace quorvale
