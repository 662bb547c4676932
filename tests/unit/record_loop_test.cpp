/*
 * Feeds genealogy texts through the filter from memory and compares the bytes that come out with
 * the text expected, messages included, since these land in the same output as the records. Most
 * checks go through filter_text, which builds a new source, input, output and sink for a run, so
 * no buffer or held line passes from one text to the next. Two tables fix what the rewriting rules
 * yield; the tests after them vary read and buffer sizes, line ends and line lengths, where the
 * same text must come out. The last two build the pieces by hand, because filter_text drops the
 * result of run_filter and they need its outcome and error code.
 */
#include "filter/record_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "filter/banner.h"
#include "memory_io.h"

namespace quorvale {
namespace {

using testing::filter_text;
using testing::StringSink;
using testing::StringSource;

// Ends in a space because the record number, a line feed and the offending line follow it, as in
// "7", then "X BIRT". The banner macro has to be a string literal for the two parts to join. In
// the tables the array is wrapped in std::string where it comes first, since + cannot join two
// character arrays.
constexpr char kLevelError[] =
    QUORVALE_BANNER ": Error: GEDCOM level is not numeric on record ";
// Stands before the number of a line that has a level and a space but no tag. For "1 NAME A"
// followed by "1 ", the message carries number 2 and the bare "1 " comes after it, both ahead of
// the NAME line still held back.
constexpr char kIncomplete[] =
    QUORVALE_BANNER ": Error: GEDCOM incomplete record no ";

// The order of output follows from one line being held back. In the first case "X BIRT" is the
// seventh line, the empty one counted, and its message comes out before "1 SEX M", which was read
// earlier but is still waiting. The range cases turn on the tag just before the DATE line: after
// OCCU, RESI or _MILT a range becomes FROM and TO, otherwise BET and AND. That is why the second
// of two ranges under one RESI line gets BET: the tag before it is DATE.
TEST(RecordLoop, RewritesAndHoldsLinesInOrder) {
  // Input and output are std::string rather than character pointers so that a case can join in a
  // message or contain NUL bytes. The NUL case passes the length 21 explicitly; without it the
  // text would end at the first NUL, after 8 bytes. The field what is printed when a case fails.
  struct Case {
    const char* what;
    std::string input, output;
  } cases[] = {
      {"the worked example of a whole file",
       "0 @I1@ INDI\n1 NAME John /Smith/\n2 GIVN John\n1 ALIA Johnny /Smith/\n"
       "\n1 SEX M\nX BIRT\n0 @S1@ SOUR\n1 REPO @R7@\n0 TRLR\n",
       "0 @I1@ INDI\n1 NAME John /Smith/\n2 NICK Johnny Smith\n2 GIVN John\n" +
           std::string(kLevelError) +
           "7\nX BIRT\n1 SEX M\n0 @S1@ SOUR\n1 REPO @R7@\n0 TRLR\n"},
      {"nicknames go after the NAME line waiting before them",
       "1 NAME John /Smith/\n1 ALIA Johnny\n1 NAME Jo\n1 ALIA Jo/hn /Smi/th/\n"
       "1 SEX M\n",
       "1 NAME John /Smith/\n2 NICK Johnny\n1 NAME Jo\n2 NICK John Smith\n"
       "1 SEX M\n"},
      {"a nickname goes between the lines of a run and the line waiting",
       "0 HEAD\n1 NAME A\n2 GIVN A\n2 SURN B\n1 ALIA B/c/\n1 ALIA D\n"
       "1 NOTE x\n2 DATE 1900\n1 ALIA E\n1 ALIA F\n1 SEX M\n",
       "0 HEAD\n1 NAME A\n2 GIVN A\n2 NICK Bc\n2 SURN B\n1 ALIA D\n"
       "1 NOTE x\n2 DATE 1900\n1 ALIA E\n1 ALIA F\n1 SEX M\n"},
      {"nicknames keep @, spaces and an empty value",
       "1 NAME N\n1 ALIA @I2@ x\n1 NAME N\n1 ALIA @@\n1 NAME N\n1 ALIA\n"
       "1 NAME N\n1 ALIA   \n1 NAME N\n1 ALIA a  b  \n0 NAME M\n0 ALIA Bob\n"
       "0 TRLR\n",
       "1 NAME N\n2 NICK @I2@ x\n1 NAME N\n2 NICK @@\n1 NAME N\n2 NICK \n"
       "1 NAME N\n2 NICK \n1 NAME N\n2 NICK a  b  \n0 NAME M\n1 NICK Bob\n"
       "0 TRLR\n"},
      {"an ALIA line that links to another person is an ordinary line",
       "1 NAME Al\n1 ALIA @I9@\n1 ALIA Bo\n1 ALIA @I 2@  \n1 SEX M\n",
       "1 NAME Al\n2 NICK Bo\n1 ALIA @I9@\n1 ALIA @I 2@  \n1 SEX M\n"},
      {"a link to another person is the tag before a range",
       "1 OCCU Smith\n1 ALIA @I9@\n2 DATE BET. 1 - 2\n",
       "1 OCCU Smith\n1 ALIA @I9@\n2 DATE BET 1 AND 2\n"},
      {"levels the loop writes are exact at any size",
       "99999999999 _DEG x\n01 REPO x\n01 NOTE x\n",
       "99999999999 EVEN\n100000000000 TYPE Degree\n100000000000 NOTE x\n"
       "1 REPO @R1@\n2 NOTE x\n01 NOTE x\n"},
      {"nicknames, empty and dropped lines leave the previous tag alone",
       "1 NAME A\n2 OCCU Farmer\n1 ALIA Bob\n\nX y\n"
       "1 DATE BET. 1900 - 1910\n",
       "1 NAME A\n" + std::string(kLevelError) +
           "5\nX y\n2 NICK Bob\n2 OCCU Farmer\n1 DATE FROM 1900 TO 1910\n"},
      {"an ALIA line that stays one is the tag before a range",
       "1 OCCU Farmer\n1 ALIA Bob\n2 DATE BET. 1900 - 1910\n",
       "1 OCCU Farmer\n1 ALIA Bob\n2 DATE BET 1900 AND 1910\n"},
      {"the previous tag is empty before the first line",
       "2 DATE BET. 1900 - 1910\n", "2 DATE BET 1900 AND 1910\n"},
      {"two ranges under one residence",
       "1 RESI\n2 DATE BET. 1900 - 1910\n2 DATE BET. 1920 - 1930\n",
       "1 RESI\n2 DATE FROM 1900 TO 1910\n2 DATE BET 1920 AND 1930\n"},
      {"the previous tag is the custom tag, not EVEN",
       "1 _MILT Army\n2 DATE BET. 1940 - 1945\n1 _DEG BA\n2 DATE BET. 1960 - "
       "1964\n",
       "1 EVEN\n2 TYPE Military service\n2 NOTE Army\n"
       "2 DATE FROM 1940 TO 1945\n"
       "1 EVEN\n2 TYPE Degree\n2 NOTE BA\n2 DATE BET 1960 AND 1964\n"},
      {"every DATE line is written anew",
       "  02   DATE   12 JAN 1900\n0 @D1@ DATE x\n2 DATE\n2 DATE  3 MAR 1850\n"
       "2 DATE 3 MAR 1850 \n2 DATE \n2  DATE 1850\n",
       "2 DATE 12 JAN 1900\n0 DATE x\n2 DATE \n2 DATE 3 MAR 1850\n"
       "2 DATE 3 MAR 1850 \n2 DATE \n2 DATE 1850\n"},
      {"REPO and TRLR",
       "1 REPO\n1 NAME Town\n0 TRLR\n1 NOTE x\n2 TRLR y\n1 REPO z\n",
       "1 REPO @R1@\n1 NAME Town\n0 @R1@ REPO\n0 TRLR\n1 NOTE x\n0 @R1@ REPO\n"
       "0 TRLR\n1 REPO @R1@\n2 NOTE z\n"},
      {"a REPO line that points at a repository is an ordinary line",
       "0 @S1@ SOUR\n1 REPO @R7@\n2 CALN 12\n1 REPO @R 8@  \n0 REPO @R9@\n"
       "1 ALIA Jo\n1 NOTE x\n0 TRLR\n",
       "0 @S1@ SOUR\n1 REPO @R7@\n2 CALN 12\n1 REPO @R 8@  \n0 REPO @R9@\n"
       "1 ALIA Jo\n1 NOTE x\n0 TRLR\n"},
      {"a repository pointer is the tag before a range",
       "1 OCCU Smith\n1 REPO @R7@\n2 DATE BET. 1 - 2\n",
       "1 OCCU Smith\n1 REPO @R7@\n2 DATE BET 1 AND 2\n"},
      {"a repository named in words keeps them in a note",
       "1 REPO Town archive\n1 REPO @@\n1 REPO @R7@ shelf 4\n1 REPO @R7\n"
       "2 REPO  x  \n9 REPO y\n1 REPO   \n1 @R1@ REPO @R2@\n0 TRLR\n",
       "1 REPO @R1@\n2 NOTE Town archive\n1 REPO @R1@\n2 NOTE @@\n"
       "1 REPO @R1@\n2 NOTE @R7@ shelf 4\n1 REPO @R1@\n2 NOTE @R7\n"
       "2 REPO @R1@\n3 NOTE x  \n9 REPO @R1@\n10 NOTE y\n1 REPO @R1@\n"
       QUORVALE_BANNER
       ": Warning: GEDCOM xref not on level 0, record 8\n1 @R1@ REPO @R2@\n"
       "1 @R1@ REPO @R2@\n0 @R1@ REPO\n0 TRLR\n"},
      {"a repository's own record passes through and is no pointer",
       "0 @R7@ REPO\n1 NAME Town archive\n00 @R8@ REPO x\n@R9@ REPO\n0 TRLR\n",
       "0 @R7@ REPO\n1 NAME Town archive\n00 @R8@ REPO x\n@R9@ REPO\n"
       "0 TRLR\n"},
      {"REPO lines without an identifier of their own at level 0 point at @R1@",
       "0 REPO\n0 @@ REPO\n1 @R7@ REPO\n0 TRLR\n",
       "0 REPO @R1@\n0 REPO @R1@\n" QUORVALE_BANNER
       ": Warning: GEDCOM xref not on level 0, record 3\n1 @R7@ REPO\n"
       "1 REPO @R1@\n0 @R1@ REPO\n0 TRLR\n"},
      {"the input's own record @R1@ is not written a second time",
       "1 REPO\n0 TRLR\n0 @R1@ REPO\n1 NAME Town\n1 REPO Hall\n0 TRLR\n",
       "1 REPO @R1@\n0 @R1@ REPO\n0 TRLR\n0 @R1@ REPO\n1 NAME Town\n"
       "1 REPO @R1@\n2 NOTE Hall\n0 TRLR\n"},
      {"no repository record without a REPO line", "0 HEAD\n0 TRLR\n",
       "0 HEAD\n0 TRLR\n"},
      {"tags are compared whole and case-sensitive",
       "1 alia x\n1 Repo x\n0 TRLRX\n1 ALIAS x\n1 _milt x\n1 DATEX x\n0 END\n",
       "1 alia x\n1 Repo x\n0 TRLRX\n1 ALIAS x\n1 _milt x\n1 DATEX x\n"
       "0 END\n"},
      {"a tag that begins as a tag with a rule is another tag",
       "1 OCCUPATION x\n2 DATE BET. 1 - 2\n1 RESIDENCE\n2 DATE BET. 3 - 4\n"
       "1 DATES x\n1 ALIAS y\n1 REPOSITORY z\n0 TRLRS\n1 OCC\n"
       "2 DATE BET. 5 - 6\n",
       "1 OCCUPATION x\n2 DATE BET 1 AND 2\n1 RESIDENCE\n2 DATE BET 3 AND 4\n"
       "1 DATES x\n1 ALIAS y\n1 REPOSITORY z\n0 TRLRS\n1 OCC\n"
       "2 DATE BET 5 AND 6\n"},
      {"tags that end in the letter of a tag with a rule have none",
       "1 DATA x\n1 NOTE y\n1 IDNO 7\n1 STAR\n1 PLAU\n1 TAXI\n"
       "2 DATE BET. 1 - 2\n",
       "1 DATA x\n1 NOTE y\n1 IDNO 7\n1 STAR\n1 PLAU\n1 TAXI\n"
       "2 DATE BET 1 AND 2\n"},
      {"the first line of a record is the tag before a range",
       "0 @O1@ OCCU\n1 DATE BET. 1 - 2\n0 @R1@ RESI x\n1 DATE BET. 3 - 4\n"
       "0 @N1@ NOTE\n1 DATE BET. 5 - 6\n0 @X@ OCCUX\n1 DATE BET. 9 - 10\n",
       "0 @O1@ OCCU\n1 DATE FROM 1 TO 2\n0 @R1@ RESI x\n1 DATE FROM 3 TO 4\n"
       "0 @N1@ NOTE\n1 DATE BET 5 AND 6\n0 @X@ OCCUX\n1 DATE BET 9 AND 10\n"},
      {"a DATE line keeps its value as written or is written anew",
       "2 DATE\n2 DATE \n2 DATE x\n2 DATE  x\n2 DATE ABT. x\n2 DATE x \n",
       "2 DATE \n2 DATE \n2 DATE x\n2 DATE x\n2 DATE ABT x\n2 DATE x \n"},
      {"a last line without a line feed is a line",
       "1 NOTE a\n1 REPO x\n0 TRLR",
       "1 NOTE a\n1 REPO @R1@\n2 NOTE x\n0 @R1@ REPO\n0 TRLR\n"},
      {"the line still waiting at the end is written", "0 HEAD\n1 NOTE last\n",
       "0 HEAD\n1 NOTE last\n"},
      {"carriage returns before line feeds are line ends",
       "0 HEAD\r\n1 NOTE a\r\r\n2 DATE ABT. 1900\r\n0 TRLR\r",
       "0 HEAD\n1 NOTE a\r\n2 DATE ABT 1900\n0 TRLR\n"},
      {"a byte-order mark leads the output",
       "\xEF\xBB\xBF"
       "0 HEAD\n0 TRLR\n",
       "\xEF\xBB\xBF"
       "0 HEAD\n0 TRLR\n"},
      {"a byte-order mark later on is text",
       "0 HEAD\n\xEF\xBB\xBF"
       "0 TRLR\n",
       std::string(kLevelError) + "2\n\xEF\xBB\xBF"
                                  "0 TRLR\n0 HEAD\n"},
      {"empty lines count as records", "0 HEAD\n\n\nX\n",
       std::string(kLevelError) + "4\nX\n0 HEAD\n"},
      {"lines of spaces are dropped silently", "0 HEAD\n   \n1 NOTE\n",
       "0 HEAD\n1 NOTE\n"},
      {"a level and a space alone is an incomplete record",
       "1 NAME A\n1 \n1 SEX M\n1 \r\n1 ALIA B\n1 \n0 TRLR\n1 ",
       std::string(kIncomplete) + "2\n1 \n1 NAME A\n" + kIncomplete +
           "4\n1 \n" + kIncomplete + "6\n1 \n2 NICK B\n1 SEX M\n0 TRLR\n" +
           kIncomplete + "8\n1 \n"},
      {"empty input", "", ""},
      {"NUL bytes are ordinary bytes",
       std::string("1 NOTE a\0b\n1 AL\0IA x\n", 21),
       std::string("1 NOTE a\0b\n1 AL\0IA x\n", 21)},
  };
  // Each case is a run of its own, so neither the previous tag nor a REPO line seen earlier may
  // carry over. The case with just HEAD and TRLR relies on this: it expects no @R1@ record
  // although cases before it caused one to be written.
  for (const Case& c : cases) {
    // Uses the default sizes, where the source gives as much as it is asked for up to 1 MiB.
    // EXPECT rather than ASSERT lets the remaining cases run after a failure.
    EXPECT_EQ(filter_text(c.input), c.output) << c.what;
  }
}

// An ALIA line with a name becomes a NICK line one level deeper only where
// that line stands under a NAME line and splits nothing; else it is an
// ordinary line. It waits for the next well-formed line, whose level tells
// whether lines of its own follow.
TEST(RecordLoop, NicknamesStandUnderTheirNames) {
  // The cases differ mainly in the level of the line after ALIA. With "1 NAME A", "1 ALIA B" and
  // then "1 SEX M", nothing lies deeper than the ALIA line, so it turns into "2 NICK B". With "2
  // SOUR @S1@" next it stays as it is, because SOUR belongs under it. The NICK line's level is
  // that of its NAME line plus one, written as a number: "0010 NAME C" gives "11 NICK D".
  struct Case {
    const char* what;
    std::string input, output;
  } cases[] = {
      {"ahead of the line waiting, under the NAME line it stands under",
       "1 NAME A\n2 GIVN A\n1 ALIA B\n1 SEX M\n",
       "1 NAME A\n2 NICK B\n2 GIVN A\n1 SEX M\n"},
      {"ahead of the line waiting, under the NAME line it closed; one only",
       "1 NAME A\n1 SEX M\n1 ALIA B\n1 ALIA C\n1 BIRT\n",
       "1 NAME A\n2 NICK B\n1 SEX M\n1 ALIA C\n1 BIRT\n"},
      {"one nickname under a NAME line: the ALIA lines after it stay",
       "1 NAME John /Smith/\n1 ALIA Johnny /Smith/\n1 ALIA Jack\n"
       "1 ALIA Jo\n1 SEX M\n",
       "1 NAME John /Smith/\n2 NICK Johnny Smith\n1 ALIA Jack\n1 ALIA Jo\n"
       "1 SEX M\n"},
      {"a second ALIA line stays one, the previous tag for a range",
       "1 NAME A\n1 ALIA B\n1 ALIA C\n2 DATE BET. 1 - 2\n1 ALIA D\n"
       "1 OCCU x\n2 ALIA E\n2 DATE BET. 1 - 2\n",
       "1 NAME A\n2 NICK B\n1 ALIA C\n2 DATE BET 1 AND 2\n1 ALIA D\n"
       "1 OCCU x\n2 ALIA E\n2 DATE BET 1 AND 2\n"},
      {"one nickname under each NAME line of a person",
       "1 NAME A\n2 GIVN A\n1 ALIA B\n1 NAME C\n1 ALIA D\n1 ALIA E\n"
       "1 SEX M\n",
       "1 NAME A\n2 NICK B\n2 GIVN A\n1 NAME C\n2 NICK D\n1 ALIA E\n"
       "1 SEX M\n"},
      {"a NAME line closed and opened anew by another has none yet",
       "1 NAME A\n1 ALIA B\n1 SEX M\n1 NAME A\n1 ALIA C\n1 ALIA D\n"
       "2 NAME E\n2 ALIA F\n2 ALIA G\n1 X\n",
       "1 NAME A\n2 NICK B\n1 SEX M\n1 NAME A\n2 NICK C\n1 ALIA D\n"
       "2 NAME E\n3 NICK F\n2 ALIA G\n1 X\n"},
      {"a NAME line deeper, then one at the same level: each has its own",
       "1 NAME A\n2 NAME B\n3 X\n2 ALIA C\n2 ALIA D\n1 ALIA E\n1 Y\n",
       "1 NAME A\n2 NAME B\n3 NICK C\n3 X\n2 NICK E\n2 ALIA D\n1 Y\n"},
      {"the NICK lines the input holds are not counted",
       "1 NAME A\n2 NICK B\n1 ALIA C\n1 SEX M\n",
       "1 NAME A\n2 NICK C\n2 NICK B\n1 SEX M\n"},
      {"after the line waiting, under the NAME line open after it",
       "1 NAME A\n2 SOUR @S1@\n3 DATA\n4 TEXT Record\n1 ALIA Big Colonel\n"
       "1 SEX M\n",
       "1 NAME A\n2 SOUR @S1@\n3 DATA\n4 TEXT Record\n2 NICK Big Colonel\n"
       "1 SEX M\n"},
      {"with lines of its own under it, an ordinary line",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n1 ALIA Okuni # Yachi\n"
       "2 CONC hoko\n1 SEX M\n",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n1 ALIA Okuni # Yachi\n"
       "2 CONC hoko\n1 SEX M\n"},
      {"with no NAME line to stand under, an ordinary line",
       "1 EVEN x\n2 TYPE Source\n1 ALIA Okuni\n1 SEX M\n2 ALIA C\n"
       "1 NAME D\n2 GIVN D\n2 ALIA E\n1 BIRT\n",
       "1 EVEN x\n2 TYPE Source\n1 ALIA Okuni\n1 SEX M\n2 ALIA C\n"
       "1 NAME D\n2 GIVN D\n2 ALIA E\n1 BIRT\n"},
      {"not under the NAME line of the record before",
       "0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 ALIA B\n1 NAME C\n",
       "0 @I1@ INDI\n1 NAME A\n0 @I2@ INDI\n1 ALIA B\n1 NAME C\n"},
      {"empty and dropped lines before the next line do not count",
       "1 NAME A\n1 ALIA B\n\nX y\n\n1 SEX M\n",
       std::string(kLevelError) + "4\nX y\n1 NAME A\n2 NICK B\n1 SEX M\n"},
      {"a dropped line with lines of its own",
       "1 NAME A\n1 ALIA B\nX y\n2 SOUR @S1@\n",
       std::string(kLevelError) +
           "3\nX y\n1 NAME A\n1 ALIA B\n2 SOUR @S1@\n"},
      {"the end of the input counts as a line at level 0",
       "1 NAME A\n1 ALIA B\n", "1 NAME A\n2 NICK B\n"},
      {"a link to another person settles it",
       "1 NAME A\n1 ALIA B\n1 ALIA @I2@\n", "1 NAME A\n2 NICK B\n1 ALIA @I2@\n"},
      {"levels are numbers, leading zeros or not",
       "01 NAME A\n001 ALIA B\n1 SEX M\n0010 NAME C\n10 ALIA D\n9 X\n",
       "01 NAME A\n2 NICK B\n1 SEX M\n0010 NAME C\n11 NICK D\n9 X\n"},
      {"at level 9, a NICK line at level 10 after the NAME line waiting",
       "8 NAME A\n9 NAME B\n9 ALIA Bob\n8 X\n",
       "8 NAME A\n9 NAME B\n10 NICK Bob\n8 X\n"},
      {"at level 9, a NICK line at level 10 ahead of the line waiting",
       "8 NAME A\n9 NAME B\n10 GIVN B\n9 ALIA x\n8 X\n",
       "8 NAME A\n9 NAME B\n10 NICK x\n10 GIVN B\n8 X\n"},
      {"at level 9 under a NAME line at level 8 only, an ordinary line",
       "8 NAME A\n9 ALIA x\n8 X\n", "8 NAME A\n9 ALIA x\n8 X\n"},
      {"a NAME line counts below level 64",
       "63 NAME A\n63 ALIA B\n63 X\n64 NAME C\n64 ALIA D\n64 X\n",
       "63 NAME A\n64 NICK B\n63 X\n64 NAME C\n64 ALIA D\n64 X\n"},
      {"a NAME line with an identifier or a value of spaces is one",
       "0 @N1@ NAME\n0 ALIA B\n0 X\n1 NAME  \n1 ALIA C\n",
       "0 @N1@ NAME\n1 NICK B\n0 X\n1 NAME  \n2 NICK C\n"},
      {"tags that only begin as NAME are none",
       "1 NAMES A\n1 ALIA B\n1 name C\n1 ALIA D\n1 X\n",
       "1 NAMES A\n1 ALIA B\n1 name C\n1 ALIA D\n1 X\n"},
      {"an ALIA line that stays one closes the NAME line",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n1 ALIA C\n1 X\n",
       "1 NAME A\n1 ALIA B\n2 SOUR @S1@\n1 ALIA C\n1 X\n"},
      {"under the NAME line open at its own level",
       "1 NAME A\n2 NAME B\n3 X\n2 ALIA C\n1 Y\n",
       "1 NAME A\n2 NAME B\n3 NICK C\n3 X\n1 Y\n"},
      {"rewritten lines count with the tags they are written with",
       "1 NAME A\n1 _MDCL x\n1 ALIA B\n1 REPO y\n0 NAME C\n1 DATE 1900\n"
       "0 ALIA D\n0 TRLR\n0 ALIA E\n0 X\n",
       "1 NAME A\n1 EVEN\n2 TYPE Medical\n2 NOTE x\n1 ALIA B\n"
       "1 REPO @R1@\n2 NOTE y\n0 NAME C\n1 DATE 1900\n1 NICK D\n0 @R1@ REPO\n"
       "0 TRLR\n0 ALIA E\n0 X\n"},
  };
  // A case is run three times: once with the default sizes and twice with the smallest buffers.
  for (const Case& c : cases) {
    EXPECT_EQ(filter_text(c.input), c.output) << c.what;
    // Reads of 1 byte break up each line, and reads of 3 bytes cut lines at shifting places.
    for (std::size_t chunk : {1, 3}) {
      // A block of 1 byte is smaller than any line here, so the texts held back must survive
      // refills. In the first case "2 GIVN A" and the nickname B both have to be kept until "1 SEX
      // M" has been read, because the NICK line goes out ahead of GIVN.
      EXPECT_EQ(filter_text(c.input, chunk, 1), c.output) << c.what;
    }
  }
}

// The expected text is the filter's own output at the default sizes, so this test proves that the
// sizes make no difference; whether the text itself is right is left to the tables.
TEST(RecordLoop, OutputDoesNotDependOnHowTheInputArrives) {
  // Mixes what a read could cut in two: the three-byte mark, CR LF pairs, ranges, pointers, and a
  // line of 5000 bytes that is longer than the largest read and block used below. The text ends in
  // a CR without a line feed. The literal is split after \xBF because a hex escape takes in the
  // hex digits that follow it, and the 0 of "0 HEAD" is one.
  std::string input =
      "\xEF\xBB\xBF"
      "0 HEAD\r\n1 NAME John /Smith/\n1 ALIA Johnny /Smith/\r\n"
      "\n1 OCCU Farmer\n2 DATE BET. 1900-1910\r\n" +
      std::string(5000, 'L') +
      "\n1 REPO @R2@\r\n1 REPO Hall 2\r\n1 REPO\n0 @X@\n2 DATE 1 JAN 1900\n0 @O@ OCCU\n2 DATE BET. 1 - 2\n"
      "1 DAT\n1 OCC\n0 @X@ OCC\n1 DATE\r\n2 DATE ABT. 3\r\n"
      "0 TRLR\r";
  // The reference run, with both sizes left at their defaults.
  std::string whole = filter_text(input);
  // Reads of 1 and 2 bytes cut the byte-order mark, so it has to be recognised across reads.
  for (std::size_t chunk : {1, 2, 3, 5, 64, 4096}) {
    // The block sizes both the input and the output buffer. As the source returns no more than the
    // smaller of chunk and the space offered, a large chunk with a small block is limited by the
    // buffer, and the reverse by the source.
    for (std::size_t block : {1, 2, 3, 16, 256}) {
      // The two sizes are printed because the texts alone would not tell which of the 30 pairs
      // failed.
      EXPECT_EQ(filter_text(input, chunk, block), whole)
          << "chunk " << chunk << " block " << block;
    }
  }
}

// Lines that go out as they were read are copied in runs: every other
// line, an empty one, a line end written otherwise, a message or a NICK
// line ends a run, and the held line stays last whatever the reads.
TEST(RecordLoop, LinesPassedAsReadKeepTheirPlaces) {
  // Sets lines that can be copied unchanged next to ones that cannot: a DATE line with two spaces,
  // a CR LF end, an empty line, a line without a level, a nickname and a range-style "ABT." date.
  // The last line has no line feed and is still held when the input ends.
  const std::string input =
      "0 HEAD\n1 NOTE a\n2 DATE 1 JAN 1900\n2 DATE  2 FEB 1900\n1 NOTE b\r\n"
      "1 NOTE c\n\n1 NAME d\nX bad\n1 ALIA Al\n1 NOTE e\n2 DATE\n2 DATE \n"
      "2 DATE ABT. 1900\n0 @I1@ INDI\n1 NOTE last";
  // "X bad" is record 9, as the empty line before "1 NAME d" counts. Its message comes ahead of
  // that NAME line, which was waiting, and "2 NICK Al" after it. A run copied too far or flushed
  // too late would show up here as a line out of place.
  const std::string output =
      "0 HEAD\n1 NOTE a\n2 DATE 1 JAN 1900\n2 DATE 2 FEB 1900\n1 NOTE b\n"
      "1 NOTE c\n" + std::string(kLevelError) +
      "9\nX bad\n1 NAME d\n2 NICK Al\n1 NOTE e\n2 DATE \n2 DATE \n"
      "2 DATE ABT 1900\n0 @I1@ INDI\n1 NOTE last\n";
  for (std::size_t chunk : {1, 2, 3, 7, 64, 4096}) {
    // The block of 1 MiB holds the whole text, so runs can grow to their full length; the small
    // ones force a run to end at a refill or in the middle of a line.
    for (std::size_t block : {1, 2, 3, 16, 256, 1 << 20}) {
      EXPECT_EQ(filter_text(input, chunk, block), output)
          << "chunk " << chunk << " block " << block;
    }
  }
}

// The line feeds are found a stretch of 4 KiB at a time, and a stretch
// without a carriage return is split without looking for one: a CR LF whose
// two bytes fall on either side of a stretch's end, or a CR that ends one,
// is a line end all the same.
TEST(RecordLoop, CarriageReturnsAtTheEndOfAStretch) {
  // One beginning is an ordinary line, the other a DATE line, which has a rewriting rule of its
  // own but whose text is already in the form written. Both must lose just the CR.
  for (std::string_view line : {"1 NOTE ", "2 DATE 1 JAN 1900 "}) {
    // Puts the CR at each offset around 4096. Counted from the start of the input, 4094 places the
    // pair at the very end of the first stretch, 4095 leaves the CR as its last byte with the LF
    // opening the next, and 4096 moves both into the next.
    for (std::size_t at = 4090; at <= 4100; ++at) {
      // Of the two CRs before this line feed one belongs to the line end and the other is text, so
      // one must remain in the output.
      std::string input = "0 HEAD\n1 NOTE a\r\r\n";
      input += line;
      // The padding makes the CR land exactly on index at. For 4095 and the NOTE line, 25 bytes
      // are already there, so 4070 x are added. The subtraction is unsigned and needs at to be no
      // smaller than the text so far, which holds as the longer beginning gives 36 bytes.
      input += std::string(at - input.size(), 'x') + "\r\n";
      // Long enough to fill the second stretch without any CR. With at 4095 that stretch starts
      // with the LF of a pair whose CR lies in the first one, which is the case where skipping the
      // search for CRs could lose it.
      input += "1 NOTE " + std::string(4096, 'y') + "\n0 TRLR\n";
      // Stops the test if the layout above is changed and the CR no longer falls where the case
      // needs it.
      ASSERT_EQ(input[at], '\r');
      std::string expected = input;
      // After the erase, end stands on the line feed and the search goes on from there, so one CR
      // is removed per line end. Starting again from 0 would find the other CR of "\r\r\n" and
      // remove it too.
      for (std::size_t end = 0;
           (end = expected.find("\r\n", end)) != std::string::npos;)
        expected.erase(end, 1);
      // Read and block sizes of 1 MiB exceed the text of about 8 KiB, so no refill shifts the
      // offsets chosen above.
      EXPECT_EQ(filter_text(input, 1 << 20, 1 << 20), expected) << "at " << at;
    }
  }
}

// Covers a value, a tag and a nickname that are each close to or far beyond the buffer they pass
// through.
TEST(RecordLoop, LongLinesPassWhole) {
  std::string value(300000, 'v');
  // The ALIA value ends in a slash, so the nickname cannot be the input's bytes taken over whole:
  // the slash has to go.
  std::string input = "1 NAME " + value + "\n1 " + std::string(1000, 'T') +
                      " x\n1 ALIA " + value + "/\n0 TRLR\n";
  // The NICK line stands ahead of the line with the long tag, which was waiting when ALIA came,
  // and under the NAME line. The 300000 bytes of the nickname thus have to be kept until "0 TRLR"
  // shows that nothing lies under ALIA.
  std::string expected = "1 NAME " + value + "\n2 NICK " + value + "\n1 " +
                         std::string(1000, 'T') + " x\n0 TRLR\n";
  // Compared as a whole, but shown only by size and the first difference.
  std::string got = filter_text(input, 4096, 1024);
  EXPECT_EQ(got.size(), expected.size());
  // mismatch with four iterators stops at the end of the shorter text, so reaching the end of got
  // means it is a beginning of expected; together with equal sizes that makes them equal. On
  // failure the number shown is the offset of the first difference. The cast keeps both sides
  // signed.
  EXPECT_EQ(
      std::mismatch(got.begin(), got.end(), expected.begin(), expected.end())
              .first -
          got.begin(),
      static_cast<long>(got.size()));
}

TEST(RecordLoop, MemoryStaysFlatWhileTheLineWaits) {
  // A held line must outlive many refills of a small buffer.
  std::string input =
      "1 NOTE held\n" + std::string(100000, '\n') + "1 NOTE next\n";
  // Reads of 7 bytes mean more than 14,000 of them while "1 NOTE held" waits, as the empty lines
  // neither release it nor appear in the output. Had the held line stayed in a 16-byte buffer that
  // is being refilled, its text would come out overwritten.
  EXPECT_EQ(filter_text(input, 7, 16), "1 NOTE held\n1 NOTE next\n");
}

TEST(RecordLoop, StopsAtAFailedWrite) {
  // The first line has no level, so it is written out at once with its message instead of being
  // held, far more than the sink takes.
  StringSource source(std::string(100000, 'x') + "\n" + "0 HEAD\n");
  // The sink refuses a write that does not fit as a whole and takes no part of it, so the failure
  // comes from the first write that would pass 10 bytes.
  StringSink sink(10);
  LineInput in(source, 64);
  LineOutput out(sink, 64);
  FilterResult result = run_filter(in, out);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kWriteFailed);
  // The errno value of the sink must arrive unchanged in the result.
  EXPECT_EQ(result.error.code(), ENOSPC);
}

TEST(RecordLoop, ReportsAFailedReadAfterWritingWhatCame) {
  // The text has 26 bytes: six reads give 4 bytes, the seventh gives 2, and the eighth finds
  // nothing left and returns EIO. The source reports the error only once its bytes are used up.
  StringSource source("0 HEAD\n1 NOTE waiting\n1 NO", 4, EIO);
  StringSink sink;
  LineInput in(source, 64);
  LineOutput out(sink, 64);
  FilterResult result = run_filter(in, out);
  EXPECT_EQ(result.outcome, FilterResult::Outcome::kReadFailed);
  EXPECT_EQ(result.error.code(), EIO);
  // The complete line that was waiting is still written, but the unfinished "1 NO" is not. At a
  // normal end of input a last line without a line feed counts as a line; after a failed read it
  // may be cut short.
  EXPECT_EQ(sink.bytes, "0 HEAD\n1 NOTE waiting\n");
}

}  // namespace
}  // namespace quorvale
