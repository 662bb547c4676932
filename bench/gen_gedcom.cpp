// Writes a family-tree file of a given size for the benchmark: a header,
// individuals, families, sources and repositories with the dates, custom
// events, nicknames and repository pointers the filter rewrites, a little
// malformed input, and the trailer. The same seed always gives the same bytes.
//
// Two kinds of file: by default a dense one, where about one line in five is
// a DATE line and every form the filter rewrites is common; with --realistic
// one shaped like a real export, where about one line in 200 is rewritten,
// notes and places are long and many names are outside ASCII (UTF-8).
//
// Usage: gen_gedcom SIZE [--seed N] [--crlf] [--bom] [--realistic] > file.ged
// SIZE is a byte count with an optional K, M or G suffix (powers of 1024).
// The records stop once SIZE bytes are reached; the trailer follows them.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// splitmix64: small, fast and the same on every platform, unlike the
// standard library's distributions.
class Random {
 public:
  // Any seed will do, 0 included: next() adds its constant before it mixes, so the state never has
  // to start out well spread.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The state only steps by a fixed odd number, which takes it through all 64-bit values before
    // it repeats; the shifts and multiplications below spread each step over the whole result.
    // Changing a constant changes the output for every seed.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1.
  std::uint32_t below(std::uint32_t n) {
    // Scales the upper 32 bits of a draw instead of taking a remainder: with upper bits 0x80000000
    // and n = 100 the product shifted down is 50. Both factors are below 2^32, so the product fits
    // in 64 bits; n = 0 gives 0.
    return static_cast<std::uint32_t>((next() >> 32) * n >> 32);
  }
  // True with probability percent / 100.
  bool chance(double percent) {
    // The top 53 bits, as many as a double holds exactly, become a fraction from 0 up to but not
    // including 1. So 0 percent is never true, 100 is always true, and small shares such as 0.1
    // work too.
    return static_cast<double>(next() >> 11) * 0x1.0p-53 * 100.0 < percent;
  }
  // N comes from the array itself, so a list can grow without a count to keep in step. A new entry
  // does change what a given seed produces.
  template <std::size_t N>
  std::string_view pick(const std::string_view (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kMaleNames[] = {
    "John",   "William", "James",  "George", "Charles", "Thomas",  "Henry",
    "Joseph", "Robert",  "Edward", "Samuel", "Walter",  "Arthur",  "Frederick",
    "Albert", "Peter",   "Johan",  "Pieter", "Karl",    "Heinrich"};
constexpr std::string_view kFemaleNames[] = {
    "Mary",      "Anna",    "Elizabeth", "Margaret", "Sarah",  "Emma",
    "Catherine", "Alice",   "Martha",    "Ellen",    "Hannah", "Jane",
    "Maria",     "Johanna", "Grietje",   "Elsa",     "Louise", "Clara"};
constexpr std::string_view kNicknames[] = {"Jack",  "Bill",  "Jim",   "Bob",
                                           "Tom",   "Molly", "Betty", "Peg",
                                           "Annie", "Kate",  "Fred",  "Hank"};
constexpr std::string_view kSurnames[] = {
    "Smith",    "Miller",  "Baker",  "Carter",   "Fischer", "Jansen",
    "de Vries", "Bakker",  "Visser", "Schmidt",  "Weber",   "Meyer",
    "Walker",   "Wright",  "Cooper", "Harrison", "Olsen",   "Larsen",
    "Dubois",   "Laurent", "Moreau", "O'Brien",  "MacLeod", "van der Berg"};
constexpr std::string_view kPlaces[] = {"Boston, Suffolk, Massachusetts, USA",
                                        "Springfield, Sangamon, Illinois, USA",
                                        "Leeds, Yorkshire, England",
                                        "Haarlem, Noord-Holland, Netherlands",
                                        "Bremen, Bremen, Germany",
                                        "Lyon, Rhone, France",
                                        "Cork, County Cork, Ireland",
                                        "Inverness, Highland, Scotland",
                                        "Bergen, Hordaland, Norway",
                                        "Quebec City, Quebec, Canada",
                                        "Melbourne, Victoria, Australia",
                                        "St. Louis, Missouri, USA"};
constexpr std::string_view kOccupations[] = {
    "Farmer", "Blacksmith", "Teacher",  "Carpenter", "Merchant",
    "Miner",  "Weaver",     "Clerk",    "Physician", "Sailor",
    "Baker",  "Labourer",   "Minister", "Seamstress"};
constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR",
                                        "MAY", "JUN", "JUL", "AUG",
                                        "SEP", "OCT", "NOV", "DEC"};
constexpr std::string_view kNotes[] = {
    "Information from the parish register, transcribed by a cousin.",
    "Family tradition holds that he emigrated with two brothers.",
    "The census lists her as head of household, widowed.",
    "Name spelled differently in several records; see the sources below.",
    "Buried in the old churchyard next to his parents.",
    "Letters kept by the family mention a farm near the river."};
constexpr std::string_view kUnits[] = {"Army", "Navy", "Militia",
                                       "Royal Artillery", "Home Guard"};
constexpr std::string_view kDegrees[] = {"BA", "MA", "PhD", "MD", "BSc"};
constexpr std::string_view kHospitals[] = {"General Hospital, Boston",
                                           "St. Mary's Infirmary, Leeds",
                                           "County Hospital"};
constexpr std::string_view kArchives[] = {"County Record Office",
                                          "State Archives", "Parish Chest",
                                          "National Library", "Family Papers"};
// malformed() writes an entry as a whole line, spaces and tabs included, so the blanks in these
// texts matter.
constexpr std::string_view kMalformed[] = {"X BIRT",
                                           "1",
                                           "0 @I0 INDI",
                                           "1.5 NAME Nobody",
                                           "\t1 NOTE tab in front",
                                           "2  ",
                                           "0HEAD",
                                           "-1 NOTE negative"};

// For the realistic file: names as real trees hold them, many outside ASCII.
constexpr std::string_view kWorldGiven[] = {
    "John",    "Mary",     "José",     "François",   "Jürgen",    "Søren",
    "Åsa",     "Łukasz",   "Bożena",   "Zoë",        "Antônio",   "Ольга",
    "Иван",    "Σοφία",    "Γεώργιος", "Nguyễn Văn", "Đorđe",     "Małgorzata",
    "Siobhán", "Seán",     "Ingrid",   "Håkon",      "Anneliese", "Grzegorz",
    "Елена",   "Margaret", "William",  "Elizabeth",  "Heinrich",  "Maria"};
constexpr std::string_view kWorldSurnames[] = {
    "Müller",        "Dvořák",       "Jørgensen", "Ó Súilleabháin",
    "Núñez",         "Wiśniewski",   "Kowalczyk", "Petrović",
    "Лебедев",       "Παπαδόπουλος", "Åkesson",   "Gómez",
    "Lefèvre",       "Schäfer",      "Smith",     "Johnson",
    "van den Bosch", "Brown",        "Nowak",     "Østergaard",
    "Szabó",         "Öztürk",       "Mäkinen",   "Brontë",
    "Taylor"};
// Places in full hierarchies, as exports write them: long and often UTF-8.
constexpr std::string_view kWorldPlaces[] = {
    "Sankt Johann im Pongau, Bezirk Sankt Johann im Pongau, Salzburg, "
    "Österreich",
    "Kraków, powiat Kraków, województwo małopolskie, Polska",
    "Göteborgs Domkyrkoförsamling, Göteborg, Västra Götalands län, Sverige",
    "São João del-Rei, Minas Gerais, Brasil",
    "Zürich, Bezirk Zürich, Kanton Zürich, Schweiz",
    "Århus Domsogn, Århus Kommune, Region Midtjylland, Danmark",
    "Plzeň, Plzeňský kraj, Česká republika",
    "Besançon, Doubs, Franche-Comté, France",
    "St. Mary's Church, Ballymacarbry, County Waterford, Munster, Ireland",
    "Springfield Township, Sangamon County, Illinois, United States of America",
    "Санкт-Петербург, Российская империя",
    "Thessaloníki, Kentrikí Makedonía, Elláda",
    "Hollenegg, Deutschlandsberg, Steiermark, Österreich",
    "Leeds, West Riding of Yorkshire, England, United Kingdom"};
// Words that notes, transcriptions and titles are made of.
constexpr std::string_view kWords[] = {
    "the",          "of",          "and",       "in",        "parish",
    "register",     "born",        "baptised",  "married",   "buried",
    "daughter",     "son",         "widow",     "farmer",    "witness",
    "godparents",   "according",   "to",        "census",    "household",
    "emigrated",    "letter",      "family",    "church",    "records",
    "village",      "Kirchenbuch", "Taufe",     "geboren",   "Trauung",
    "née",          "répertoire",  "acte",      "décès",     "ksiąg",
    "metrykalnych", "församling",  "född",      "død",       "kirkebog",
    "1851",         "1867",        "page",      "entry",     "No.",
    "transcribed",  "from",        "microfilm", "illegible", "possibly",
    "cousin",       "brother",     "sister",    "mother",    "father",
    "land",         "deed",        "probate",   "will",      "estate"};
// real_individual() puts one of these before 32 random hex digits; the value has the same shape
// whichever tag is drawn.
constexpr std::string_view kCustomTags[] = {"_UID", "_FSFTID", "_PRIM",
                                            "_TYPE"};

// Turns random draws into records, collected in out_ and written to stdout in large pieces. The
// caller writes the header, then records while written() is below the target, then the trailer.
// The record counters give each record its number and bound the numbers that pointers may name; a
// pointer is drawn without checking that its record exists, so some name records that come later
// or not at all.
class Generator {
 public:
  Generator(std::uint64_t seed, bool crlf, bool realistic)
      : random_(seed), crlf_(crlf), realistic_(realistic) {
    // flush() runs only after a whole line has been added, so out_ can pass kFlushAt by one line.
    // The longest texts, from real_text(), come to about 4020 bytes, which the extra 4096 hold
    // without a reallocation.
    out_.reserve(kFlushAt + 4096);
  }
  // Writes what is left below the flush mark. Without it the end of the file, the trailer with it,
  // would be lost.
  ~Generator() { flush(); }

  // Counts what still waits in out_ as well, so the size test in main() does not depend on when a
  // flush happens. A byte order mark is not counted, as main() writes it outside this class.
  std::uint64_t written() const { return written_ + out_.size(); }

  // Fixed text, the date included, so that the header does not differ from run to run. The
  // submitter that SUBM points to follows at once as a record of its own.
  void header() {
    line("0 HEAD");
    line("1 SOUR BENCHGEN");
    line("2 VERS 1.0");
    line("1 DATE 22 DEC 2026");
    line("1 GEDC");
    line("2 VERS 5.5.1");
    line("2 FORM LINEAGE-LINKED");
    line("1 CHAR UTF-8");
    line("1 SUBM @U1@");
    line("0 @U1@ SUBM");
    line("1 NAME Benchmark Generator");
  }

  // One record of a kind chosen at random, mostly individuals.
  void record() {
    if (realistic_) {
      real_record();
      return;
    }
    // One draw out of 100 splits the kinds: 0 to 61 is an individual, 62 to 89 a family, 90 to 96
    // a source and 97 to 99 a repository.
    std::uint32_t kind = random_.below(100);
    if (kind < 62) {
      individual();
    } else if (kind < 90) {
      family();
    } else if (kind < 97) {
      source();
    } else {
      repository();
    }
    // Comes after a complete record, so a bad line follows that record's last line and does not
    // split it.
    if (random_.chance(6)) malformed();
  }

  void trailer() { line("0 TRLR"); }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;

  // Every line of the file passes through here, which is what makes --crlf hold for the whole
  // output. The text must hold no line break of its own and must not point into out_, which may
  // move as it grows.
  void line(std::string_view text) {
    out_.append(text);
    if (crlf_) out_.push_back('\r');
    out_.push_back('\n');
    if (out_.size() >= kFlushAt) flush();
  }

  void flush() {
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    // The size has to be added before clear() sets it to 0. clear() keeps the room, so the next
    // lines reuse it.
    written_ += out_.size();
    out_.clear();
  }

  // Builds a line from texts and numbers in a scratch buffer that is kept,
  // so that no line allocates.
  template <typename... Parts>
  void line_of(const Parts&... parts) {
    // The scratch buffer is emptied before the parts are read, so no part may be a view into
    // scratch_.
    scratch_.clear();
    append(scratch_, parts...);
    line(scratch_);
  }
  // The fold over the comma appends the parts from left to right. It only appends, so callers can
  // build a line in several steps.
  template <typename... Parts>
  static void append(std::string& to, const Parts&... parts) {
    (append_one(to, parts), ...);
  }
  // Takes string literals and views. A single char would go to the integer overload below and come
  // out as its number, so single characters are passed as one-letter strings or added with
  // push_back().
  static void append_one(std::string& to, std::string_view text) {
    to.append(text);
  }
  static void append_one(std::string& to, std::integral auto n) {
    // A 64-bit number needs at most 20 characters, its sign included, so to_chars() cannot run out
    // of room. It writes no terminator; result.ptr marks the end.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, n);
    to.append(digits, result.ptr);
  }

  // From 1700 to 1999.
  std::uint32_t year() { return 1700 + random_.below(300); }

  // Appends a date in GEDCOM form: a year, a month and year, or a full date.
  void plain_date(std::string& to) {
    // The forms build on each other: 0 gives "1850", 1 gives "MAR 1850" and 2 gives "14 MAR 1850".
    // The draws stand in separate statements, so they are made in the order day, month, year.
    std::uint32_t form = random_.below(3);
    // Stops at 28, so the day exists in every month, February included.
    if (form == 2) append(to, 1 + random_.below(28), " ");
    if (form >= 1) append(to, random_.pick(kMonths), " ");
    append(to, year());
  }

  // Appends a date value in one of the forms people type, most of them
  // already in GEDCOM form. `span` asks for more ranges (after OCCU, RESI,
  // _MILT).
  void date_value(std::string& to, bool span) {
    std::uint32_t form = random_.below(100);
    // Moves the lower half of the draws into the ranges: 37 becomes 97, for example. Ranges then
    // take 65 in 100 draws instead of 15; draws from 50 up keep their meaning.
    if (span && form < 50) form = 90 + form % 10;
    if (form < 55) {
      plain_date(to);
    } else if (form < 60) {
      append(to, "ABT ", year());
    } else if (form < 72) {
      // Four draws each: 60 to 63 give "ABT. ", 64 to 67 "BEF. " and 68 to 71 "AFT. ". The full
      // stop sets them apart from the "ABT " above.
      append(to, form < 64 ? "ABT. " : form < 68 ? "BEF. " : "AFT. ");
      plain_date(to);
    } else if (form < 74) {
      // No space after the full stop, as in "BEF.1850": a case of its own beside the spaced form
      // above.
      append(to, "BEF.", year());
    } else if (form < 78) {
      append(to, "UNKNOWN");
    } else if (form < 80) {
      append(to, "PRIVATE");
    } else if (form < 82) {
      append(to, "FROM ", year(), " TO ", year());
    } else if (form < 83) {
      append(to, "(about the time of the war)");
    } else if (form < 84) {
      append(to, "BET. ", year());
    } else if (form < 85) {
      // The same word as above in mixed case, so that both spellings occur.
      append(to, "Unknown");
    } else {
      // Ranges, spaced in the ways people type them.
      std::string_view open = form % 4 == 1 ? "BET.  " : "BET. ";
      // Draws 85 to 99 end up here, and the remainder by 4 picks the spacing: 88 gives "BET.
      // 1850-1860", 89 gives "BET.  1850 -  1860", and 86 or 87 give "BET. 1850 - 1860".
      std::string_view hyphen = form % 4 == 0   ? "-"
                                : form % 4 == 1 ? " -  "
                                                : " - ";
      append(to, open);
      plain_date(to);
      append(to, hyphen);
      // Drawn independently of the first date, so a range may end before it starts and its two
      // ends may differ in form.
      plain_date(to);
    }
  }

  // A DATE line at `level` (its digits as written).
  void date_line(std::string_view level, bool span) {
    // Built in steps and not with line_of(), because date_value() appends to a string and returns
    // nothing.
    scratch_.clear();
    append(scratch_, level, " DATE ");
    date_value(scratch_, span);
    line(scratch_);
  }

  // The custom events, each with a DATE line, in the given percentages of
  // the individuals.
  void custom_events(double military, double degree, double medical) {
    // Three separate draws, so one individual may have several of these events or none. Only _MILT
    // asks for more ranges.
    if (random_.chance(military)) {
      line_of("1 _MILT ", random_.pick(kUnits), " ", year());
      any_date("2", true);
    }
    if (random_.chance(degree)) {
      line_of("1 _DEG ", random_.pick(kDegrees));
      any_date("2", false);
    }
    if (random_.chance(medical)) {
      line_of("1 _MDCL ", random_.pick(kHospitals));
      any_date("2", false);
    }
  }

  // A DATE line as the kind of file being written has them.
  void any_date(std::string_view level, bool span) {
    // custom_events() serves both kinds of file and leaves the choice of dates to this switch.
    if (realistic_) {
      real_date(level, span);
    } else {
      date_line(level, span);
    }
  }

  // An event of the dense file: the DATE line is always there, the place in 80 of 100 and the
  // citation in 15 of 100. PAGE is at level 3 because it belongs to the SOUR line just before it.
  void event(std::string_view tag, bool span = false) {
    line_of("1 ", tag);
    date_line("2", span);
    if (random_.chance(80)) line_of("2 PLAC ", random_.pick(kPlaces));
    if (random_.chance(15)) {
      line_of("2 SOUR @S", 1 + random_.below(source_count()), "@");
      line_of("3 PAGE Vol. ", 1 + random_.below(40), ", p. ",
              1 + random_.below(400));
    }
  }

  // Counts as 1 while there is no source yet, so early pointers name @S1@, the number the first
  // source will take.
  std::uint32_t source_count() const { return sources_ == 0 ? 1 : sources_; }

  void individual() {
    // Raised before use, so numbers start at 1 and the pointers below can already name this
    // individual.
    ++individuals_;
    bool male = random_.below(2) == 0;
    std::string_view given =
        male ? random_.pick(kMaleNames) : random_.pick(kFemaleNames);
    std::string_view surname = random_.pick(kSurnames);
    line_of("0 @I", individuals_, "@ INDI");
    line_of("1 NAME ", given, " /", surname, "/");
    line_of("2 GIVN ", given);
    line_of("2 SURN ", surname);
    // The nickname keeps the surname of the NAME line and is drawn without regard to the given
    // name or sex.
    if (random_.chance(25))
      line_of("1 ALIA ", random_.pick(kNicknames), " /", surname, "/");
    line_of("1 SEX ", male ? "M" : "F");
    event("BIRT");
    if (random_.chance(40)) event("CHR");
    if (random_.chance(70)) event("DEAT");
    if (random_.chance(30)) event("BURI");
    if (random_.chance(55)) {
      line_of("1 OCCU ", random_.pick(kOccupations));
      date_line("2", true);
    }
    if (random_.chance(35)) {
      line("1 RESI");
      line_of("2 ADDR ", 1 + random_.below(200), " Main Street");
      line_of("3 CITY ", random_.pick(kPlaces));
      // Back at level 2, so the date belongs to RESI and not to the address lines between them. It
      // asks for ranges, as the OCCU date does.
      date_line("2", true);
    }
    custom_events(12, 8, 7);
    if (random_.chance(30)) {
      line_of("1 NOTE ", random_.pick(kNotes));
      if (random_.chance(50)) line_of("2 CONT ", random_.pick(kNotes));
    }
    // Families are drawn a little less than half as often as individuals, so half the individuals
    // is a fair guess at how many there are: individual 100 points to one of F1 to F50. The first
    // two are left out; the third can only get F1.
    if (individuals_ > 2) {
      line_of("1 FAMC @F", 1 + random_.below(individuals_ / 2), "@");
    }
    if (random_.chance(60)) {
      // The added 1 keeps the range from being empty for the first individual, where 1 / 2 is 0
      // and the pointer becomes F1.
      line_of("1 FAMS @F", 1 + random_.below(individuals_ / 2 + 1), "@");
    }
    if (random_.chance(50)) {
      line_of("1 SOUR @S", 1 + random_.below(source_count()), "@");
    }
    line("1 CHAN");
    // assign() drops what the line before left in scratch_; plain_date() then appends to the tag.
    // The date has no prefix and is no range.
    scratch_.assign("2 DATE ");
    plain_date(scratch_);
    line(scratch_);
  }

  void family() {
    ++families_;
    line_of("0 @F", families_, "@ FAM");
    // One more than there are, so a family that comes before any individual still has a number to
    // name: @I1@. Husband, wife and children are drawn separately and may turn out to be the same
    // individual.
    std::uint32_t people = individuals_ + 1;
    line_of("1 HUSB @I", 1 + random_.below(people), "@");
    line_of("1 WIFE @I", 1 + random_.below(people), "@");
    event("MARR");
    if (random_.chance(10)) event("DIV");
    // From 0 to 5 children; the number is drawn once, when the loop starts.
    for (std::uint32_t n = random_.below(6); n > 0; --n)
      line_of("1 CHIL @I", 1 + random_.below(people), "@");
  }

  void source() {
    ++sources_;
    line_of("0 @S", sources_, "@ SOUR");
    line_of("1 TITL Parish register of ", random_.pick(kPlaces));
    line_of("1 AUTH ", random_.pick(kSurnames), " family");
    line_of("1 PUBL Transcribed ", year());
    // May name the repository that comes next; with none written yet the pointer is @R1@.
    line_of("1 REPO @R", 1 + random_.below(repositories_ + 1), "@");
    // CALN is at level 2 and belongs to the REPO line, so it has to follow it directly.
    if (random_.chance(30)) line_of("2 CALN ", random_.below(100000));
  }

  void repository() {
    ++repositories_;
    line_of("0 @R", repositories_, "@ REPO");
    line_of("1 NAME ", random_.pick(kArchives));
    line_of("1 ADDR ", random_.pick(kPlaces));
  }

  // Lines the filter reports or drops: a bad level, an incomplete record or
  // identifier, an identifier on a deeper line, an empty line, and lines with
  // leading spaces or leading zeros that still pass.
  void malformed() {
    // Each of the five kinds is equally likely, so an entry of kMalformed comes up in one of five
    // calls.
    switch (random_.below(5)) {
      case 0:
        line(random_.pick(kMalformed));
        break;
      case 1:
        line("");
        break;
      case 2:
        line_of("1 @F", 1 + random_.below(families_ + 1), "@ FAMC");
        break;
      case 3:
        line("  1 NOTE indented line");
        break;
      default:
        // Works because date_line() takes the level as text: a number would lose the leading zero.
        date_line("02", false);
        break;
    }
  }

  // ---- The realistic file: records as a real export writes them. Almost
  // every date is already in GEDCOM form; the custom events, nicknames and
  // odd dates that the filter rewrites are rare.

  void real_record() {
    // Shares in 100: 60 individuals, 28 families, 6 sources, 5 notes and 1 repository.
    std::uint32_t kind = random_.below(100);
    if (kind < 60) {
      real_individual();
    } else if (kind < 88) {
      real_family();
    } else if (kind < 94) {
      real_source();
    } else if (kind < 99) {
      real_note();
    } else {
      real_repository();
    }
    // One record in 1000 on average, against 6 in 100 in the dense file.
    if (random_.chance(0.1)) malformed();
  }

  // A DATE line: mostly GEDCOM forms (which pass unchanged), one in 33 in the
  // forms people type, about half of which the filter rewrites.
  void real_date(std::string_view level, bool span) {
    scratch_.clear();
    append(scratch_, level, " DATE ");
    if (random_.chance(3)) {
      // The only use of `span` here: the GEDCOM forms below ignore it, so a request for ranges
      // shows in 3 of 100 dates at most.
      date_value(scratch_, span);
    } else {
      std::uint32_t form = random_.below(100);
      // Of 100 draws, 0 to 3 give ABT, 4 and 5 BEF, 6 and 7 AFT, and 8 to 10 a BET with its first
      // year. The rest have no prefix.
      if (form < 8) {
        append(scratch_, form < 4 ? "ABT " : form < 6 ? "BEF " : "AFT ");
      } else if (form < 11) {
        append(scratch_, "BET ", year(), " AND ");
      }
      // Finishes each of the forms: after "BET 1850 AND " it supplies the second date, so the
      // result can be "BET 1850 AND 3 MAY 1861".
      plain_date(scratch_);
    }
    line(scratch_);
  }

  // Appends words until `to` is about `length` bytes long.
  void words(std::string& to, std::size_t length) {
    // `length` is measured on the whole of `to`, what it held before included, so callers that
    // want n more bytes pass to.size() + n. Words are never cut, which keeps UTF-8 characters
    // whole, so the text may run over by about a word. No space is left at the end.
    for (bool first = true; to.size() < length; first = false) {
      if (!first) append(to, " ");
      append(to, random_.pick(kWords));
      if (random_.chance(8)) append(to, random_.chance(50) ? "," : ".");
    }
  }

  // The level one deeper than `level` (a single digit).
  static std::string_view deeper(std::string_view level) {
    static constexpr std::string_view kDigits = "0123456789";
    // "2" gives "3"; "9" gives an empty view, since the start then equals the length. The view
    // points into a static array, so it may outlive the call.
    return kDigits.substr(static_cast<std::size_t>(level[0] - '0') + 1, 1);
  }

  // A NOTE-like text at `level` under `tag`: a long first line, then CONT
  // lines (new lines of the text) and CONC lines (the same line, broken); now
  // and then one line of some KiB, as programs that never break them write.
  void real_text(std::string_view level, std::string_view tag) {
    scratch_.clear();
    append(scratch_, level, " ", tag, " ");
    // 3 texts in 100 get a first line of 1000 to 3999 bytes; 0 stands for the usual 60 to 239.
    std::size_t long_line = random_.chance(3) ? 1000 + random_.below(3000) : 0;
    words(scratch_,
          scratch_.size() + (long_line ? long_line : 60 + random_.below(180)));
    line(scratch_);
    // From 0 to 4 more lines. Each is written before the next is built, as they share scratch_.
    for (std::uint32_t n = random_.below(5); n > 0; --n) {
      scratch_.clear();
      append(scratch_, deeper(level), random_.chance(70) ? " CONT " : " CONC ");
      words(scratch_, scratch_.size() + 40 + random_.below(200));
      line(scratch_);
    }
  }

  // The realistic counterpart of event(): a map position may hang below the place, and a citation
  // comes in 40 of 100.
  void real_event(std::string_view tag, bool span = false) {
    line_of("1 ", tag);
    real_date("2", span);
    if (random_.chance(85)) {
      line_of("2 PLAC ", random_.pick(kWorldPlaces));
      if (random_.chance(20)) {
        line("3 MAP");
        // The position is random and has nothing to do with the place above. The digits after the
        // point are not padded, so 7 is written as ".7".
        line_of("4 LATI N", random_.below(70), ".", random_.below(10000));
        line_of("4 LONG E", random_.below(180), ".", random_.below(10000));
      }
    }
    if (random_.chance(40)) real_citation("2");
  }

  void real_citation(std::string_view level) {
    // Levels follow from the one given: a citation at "2" has PAGE, DATA and QUAY at 3, TEXT at 4
    // and its continuation lines at 5. Under an individual it starts at "1".
    std::string_view below = deeper(level);
    line_of(level, " SOUR @S", 1 + random_.below(source_count()), "@");
    line_of(below, " PAGE Film ", random_.below(9000000), ", item ",
            random_.below(20), ", folio ", random_.below(900), ", entry ",
            random_.below(300));
    if (random_.chance(25)) {
      line_of(below, " DATA");
      real_text(deeper(below), "TEXT");
    }
    if (random_.chance(30)) line_of(below, " QUAY ", random_.below(4));
  }

  void real_uid(std::string_view tag) {
    scratch_.clear();
    append(scratch_, "1 ", tag, " ");
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Uses push_back() because append() would write the char as a number. The index stays below
    // 16, so the terminator of kHex is never picked.
    for (int i = 0; i < 32; ++i) scratch_.push_back(kHex[random_.below(16)]);
    line(scratch_);
  }

  void real_change() {
    line("1 CHAN");
    scratch_.assign("2 DATE ");
    // Always a full date, with a year from 2000 to 2026, unlike plain_date(), whose years end in
    // 1999.
    append(scratch_, 1 + random_.below(28), " ", random_.pick(kMonths), " ",
           2000 + random_.below(27));
    line(scratch_);
    // Each part starts at 10 so that it has two digits without padding: hours run from 10 to 23,
    // minutes and seconds from 10 to 59.
    line_of("3 TIME ", 10 + random_.below(14), ":", 10 + random_.below(50), ":",
            10 + random_.below(50));
  }

  void real_individual() {
    ++individuals_;
    std::string_view given = random_.pick(kWorldGiven);
    std::string_view surname = random_.pick(kWorldSurnames);
    line_of("0 @I", individuals_, "@ INDI");
    line_of("1 NAME ", given, " /", surname, "/");
    line_of("2 GIVN ", given);
    line_of("2 SURN ", surname);
    // One individual in 100, against 25 in the dense file.
    if (random_.chance(1))
      line_of("1 ALIA ", random_.pick(kNicknames), " /", surname, "/");
    line_of("1 SEX ", random_.below(2) == 0 ? "M" : "F");
    if (random_.chance(70)) real_uid(random_.pick(kCustomTags));
    real_event("BIRT");
    if (random_.chance(35)) real_event("CHR");
    if (random_.chance(60)) real_event("DEAT");
    if (random_.chance(35)) real_event("BURI");
    if (random_.chance(30)) {
      line_of("1 OCCU ", random_.pick(kOccupations));
      real_date("2", true);
    }
    if (random_.chance(20)) {
      line("1 RESI");
      line_of("2 ADDR ", 1 + random_.below(200), " ", random_.pick(kWords),
              " Street");
      line_of("3 CITY ", random_.pick(kWorldPlaces));
      real_date("2", true);
    }
    // The same three events as in the dense file at less than a tenth of the rate; their dates
    // come from real_date() by way of any_date().
    custom_events(0.8, 0.5, 0.3);
    if (random_.chance(45)) real_text("1", "NOTE");
    if (random_.chance(10)) {
      line("1 OBJE");
      // The number of the individual keeps the file names apart; the surname in it is drawn anew
      // and need not be the individual's.
      line_of("2 FILE media/", random_.pick(kWorldSurnames), "_", individuals_,
              ".jpg");
      line("2 FORM jpg");
      line_of("2 TITL ", given, " ", surname);
    }
    if (individuals_ > 2) {
      // Bounded as in individual(), which fits here too: 60 individuals come with 28 families.
      line_of("1 FAMC @F", 1 + random_.below(individuals_ / 2), "@");
    }
    if (random_.chance(60)) {
      line_of("1 FAMS @F", 1 + random_.below(individuals_ / 2 + 1), "@");
    }
    // Cites a source for the individual as a whole, beside the citations under its events.
    if (random_.chance(60)) real_citation("1");
    real_change();
  }

  void real_family() {
    ++families_;
    line_of("0 @F", families_, "@ FAM");
    std::uint32_t people = individuals_ + 1;
    line_of("1 HUSB @I", 1 + random_.below(people), "@");
    line_of("1 WIFE @I", 1 + random_.below(people), "@");
    if (random_.chance(60)) real_uid("_UID");
    real_event("MARR");
    if (random_.chance(3)) real_event("DIV");
    for (std::uint32_t n = random_.below(7); n > 0; --n)
      line_of("1 CHIL @I", 1 + random_.below(people), "@");
    if (random_.chance(20)) real_text("1", "NOTE");
    real_change();
  }

  void real_source() {
    ++sources_;
    line_of("0 @S", sources_, "@ SOUR");
    scratch_.assign("1 TITL ");
    // The length includes the seven bytes of "1 TITL ", so the whole line is about 40 to 119 bytes
    // long.
    words(scratch_, 40 + random_.below(80));
    line(scratch_);
    line_of("1 AUTH ", random_.pick(kWorldSurnames), ", ",
            random_.pick(kWorldGiven));
    line_of("1 PUBL ", random_.pick(kWorldPlaces), ", ", year());
    line_of("1 REPO @R", 1 + random_.below(repositories_ + 1), "@");
    if (random_.chance(30)) line_of("2 CALN ", random_.below(100000));
    if (random_.chance(50)) real_text("1", "NOTE");
    real_change();
  }

  void real_note() {
    // Only numbers the note records; no pointer written by this class names one.
    ++notes_;
    line_of("0 @N", notes_, "@ NOTE");
    real_text("1", "CONC");
  }

  void real_repository() {
    ++repositories_;
    line_of("0 @R", repositories_, "@ REPO");
    line_of("1 NAME ", random_.pick(kArchives));
    line_of("1 ADDR ", random_.pick(kWorldPlaces));
    line_of("2 CONT ", 1 + random_.below(200), " ", random_.pick(kWords),
            " Street");
    // The record number makes the address differ from one repository to the next.
    line_of("1 WWW https://archives.example.org/", repositories_);
  }

  Random random_;
  bool crlf_;
  bool realistic_;
  std::string out_;
  // Shared by all that build a line, so a line must be written before the next one is begun.
  std::string scratch_;
  // Bytes handed over by flush() so far; those still in out_ are added in written().
  std::uint64_t written_ = 0;
  std::uint32_t individuals_ = 0;
  std::uint32_t families_ = 0;
  std::uint32_t sources_ = 0;
  std::uint32_t repositories_ = 0;
  std::uint32_t notes_ = 0;
};

bool parse_size(const char* text, std::uint64_t& size) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  // strtoull() leaves `end` at the start when it finds no digits, which also turns away unknown
  // options.
  if (end == text) return false;
  // What follows the digits must be exactly one of the units or nothing: "10K" gives 10240, while
  // "10KB" and "10k" are refused.
  std::string_view unit(end);
  if (unit == "K") {
    n <<= 10;
  } else if (unit == "M") {
    n <<= 20;
  } else if (unit == "G") {
    n <<= 30;
  } else if (!unit.empty()) {
    return false;
  }
  // Set only on success, so the caller's value stays as it was when the text is refused.
  size = n;
  return true;
}

// Returns the exit status, so that main() can end with `return usage()`.
int usage() {
  std::fputs(
      "usage: gen_gedcom SIZE[K|M|G] [--seed N] [--crlf] [--bom] "
      "[--realistic]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t size = 0;
  std::uint64_t seed = 1;
  bool crlf = false;
  bool bom = false;
  bool realistic = false;
  bool have_size = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--crlf") {
      crlf = true;
    } else if (arg == "--bom") {
      bom = true;
    } else if (arg == "--realistic") {
      realistic = true;
    } else if (arg == "--seed" && i + 1 < argc) {
      // Takes the next argument as the seed and skips it. A --seed at the very end has no value,
      // falls through to parse_size(), fails there and ends in the usage text.
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (!have_size && parse_size(argv[i], size)) {
      have_size = true;
    } else {
      return usage();
    }
  }
  if (!have_size) return usage();

  // Has to come before the generator's first flush, since a byte order mark only counts at the
  // very start of a file.
  if (bom) std::fputs("\xEF\xBB\xBF", stdout);
  {
    // The inner scope matters: its end runs the destructor, which hands the last lines to stdout
    // before the fflush() below.
    Generator generator(seed, crlf, realistic);
    // The size is tested between records, so none is cut short and the file ends up somewhat
    // larger than asked. A size of 0 gives just the header and the trailer.
    generator.header();
    while (generator.written() < size) generator.record();
    generator.trailer();
  }
  // Pushes out what stdio still holds; if that fails, the exit status is 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
