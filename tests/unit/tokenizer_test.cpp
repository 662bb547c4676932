#include "shell/tokenizer.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace quorvale {
namespace {

struct Typed {
  std::vector<std::string> words;
  std::optional<std::string> input, output;
  int continuations = 0;
};

Typed run(const std::string& line, std::deque<std::string> more = {}) {
  Typed t;
  CommandLine c = tokenize(line, [&](std::string& next) {
    ++t.continuations;
    if (more.empty()) return false;
    next = more.front();
    more.pop_front();
    return true;
  });
  t.words = c.words;
  t.input = c.input_path;
  // The output redirection as its signs and its path in brackets.
  if (c.output) {
    t.output = std::string(c.output->append ? ">>" : ">") +
               (c.output->with_error ? "&" : "") + "[" + c.output->path + "]";
  }
  return t;
}

using Words = std::vector<std::string>;

TEST(Tokenizer, SplitsWordsAndRedirections) {
  struct Case {
    std::string line;
    Words words;
    std::optional<std::string> input, output;
  } cases[] = {
      {"", {}, {}, {}},
      {" \t ", {}, {}, {}},
      {">out.ged <in.ged", {}, "in.ged", ">[out.ged]"},
      {">>&log.txt", {}, {}, ">>&[log.txt]"},
      {">&all.txt x", {"x"}, {}, ">&[all.txt]"},
      {">>x", {}, {}, ">>[x]"},
      {">>>x >&>y", {}, {}, ">&[>y]"},
      {">>&&x", {}, {}, ">>&[&x]"},
      {"it's o'clock", {"it's", "o'clock"}, {}, {}},
      {"'a b'z", {"a b", "z"}, {}, {}},
      {"'' 'x y", {"", "x y"}, {}, {}},
      {"\"a 'b\" c", {"a 'b", "c"}, {}, {}},
      {"<a.ged <b.ged", {}, "b.ged", {}},
      {"abc\\", {"abc\\"}, {}, {}},
      {"\\ x", {"\\", "x"}, {}, {}},
      {"\\\t", {"\\"}, {}, {}},
      // A sign standing alone takes the next word as its path; with none,
      // or another redirection after it, the path is empty.
      {"< in.ged", {}, "in.ged", {}},
      {"<  in.ged >\tout.ged x", {"x"}, "in.ged", ">[out.ged]"},
      {">> log.ged", {}, {}, ">>[log.ged]"},
      {">& all.ged", {}, {}, ">&[all.ged]"},
      {">>& \t log.txt x", {"x"}, {}, ">>&[log.txt]"},
      {"< \"My Tree.ged\" > 'out dir/a.ged'", {}, "My Tree.ged",
       ">[out dir/a.ged]"},
      {"< ''", {}, "", {}},
      {"> &x", {}, {}, ">[&x]"},
      {"< a\\ b", {"b"}, "a\\", {}},
      {"<", {}, "", {}},
      {"< \t", {}, "", {}},
      {">", {}, {}, ">[]"},
      {">> ", {}, {}, ">>[]"},
      {"< >out.ged", {}, "", ">[out.ged]"},
      {"> <in.ged", {}, "in.ged", ">[]"},
      {"> >x", {}, {}, ">[x]"},
      {"<a>b", {}, "a>b", {}},
      {">a<b", {}, {}, ">[a<b]"},
      {"a\tb  c", {"a", "b", "c"}, {}, {}},
      {"'x'<in 'y'>out", {"x", "y"}, "in", ">[out]"},
      {"a\rb \x01", {"a\rb", "\x01"}, {}, {}},
      // A quote directly after a redirection sign quotes the path.
      {"<\"My Tree.ged\"", {}, "My Tree.ged", {}},
      {">'out dir/tree.ged'", {}, {}, ">[out dir/tree.ged]"},
      {">>&\"C:\\My Tree\\a.ged\"", {}, {}, ">>&[C:\\My Tree\\a.ged]"},
      {">&'a\tb' >>\"c d\" <'e f'", {}, "e f", ">>[c d]"},
      {"<\"\"", {}, "", {}},
      {">''", {}, {}, ">[]"},
      // The other quote is an ordinary character; unclosed, the path takes
      // the rest of the line.
      {"<\"it's here.ged\"", {}, "it's here.ged", {}},
      {">'a \" b", {}, {}, ">[a \" b]"},
      {"<'x y \\", {}, "x y \\", {}},
      // The next token starts right after the closing quote.
      {"<'a b'>\"c d\"w", {"w"}, "a b", ">[c d]"},
      {"<\"a\"'w x'", {"w x"}, "a", {}},
      // A quote later in a path is an ordinary character.
      {"<in\"x.ged >o'u t", {"t"}, "in\"x.ged", ">[o'u]"},
      {">\">x\" >>'&y'", {}, {}, ">>[&y]"},
      {">\">x\"", {}, {}, ">[>x]"},
  };
  for (const Case& c : cases) {
    Typed t = run(c.line);
    EXPECT_EQ(t.words, c.words) << c.line;
    EXPECT_EQ(t.input, c.input) << c.line;
    EXPECT_EQ(t.output, c.output) << c.line;
    EXPECT_EQ(t.continuations, 0) << c.line;
  }
}

TEST(Tokenizer, ReadsContinuationLinesInPlaceOfTheBackslash) {
  Typed t = run("abc \\", {"def"});
  EXPECT_EQ(t.words, (Words{"abc", "def"}));
  EXPECT_EQ(t.continuations, 1);

  // The text before and after never joins, even after a closing quote.
  t = run("'abc'\\", {"def \\", "<in.ged"});
  EXPECT_EQ(t.words, (Words{"abc", "def"}));
  EXPECT_EQ(t.input, "in.ged");
  EXPECT_EQ(t.continuations, 2);
  t = run("<'a b'\\", {">'c d'"});
  EXPECT_EQ(t.input, "a b");
  EXPECT_EQ(t.output, ">[c d]");
  EXPECT_EQ(t.continuations, 1);

  // An empty continuation line, or none at all, ends the command line.
  t = run("a \\", {"", "never"});
  EXPECT_EQ(t.words, (Words{"a"}));
  EXPECT_EQ(t.continuations, 1);
  t = run("a \\");
  EXPECT_EQ(t.words, (Words{"a"}));
  t = run("\\", {"x"});
  EXPECT_EQ(t.words, (Words{"x"}));

  // A sign standing alone at the end of a line takes the first word of the
  // continuation line; an empty one, or none, leaves its path empty.
  t = run("< \\", {"  in.ged x"});
  EXPECT_EQ(t.input, "in.ged");
  EXPECT_EQ(t.words, (Words{"x"}));
  EXPECT_EQ(t.continuations, 1);
  t = run(">> \\", {"\\", "'a b'"});
  EXPECT_EQ(t.output, ">>[a b]");
  EXPECT_EQ(t.continuations, 2);
  t = run("< \\", {"", "never"});
  EXPECT_EQ(t.input, "");
  EXPECT_EQ(t.continuations, 1);
  t = run("a > \\");
  EXPECT_EQ(t.output, ">[]");
  EXPECT_EQ(t.words, (Words{"a"}));
  EXPECT_EQ(t.continuations, 1);
  t = run("<\\", {"never"});
  EXPECT_EQ(t.input, "\\");
  EXPECT_EQ(t.continuations, 0);
}

TEST(Tokenizer, TakesLongLinesWhole) {
  std::string line;
  for (int i = 0; i < 10000; ++i) {
    line += 'w';
    line += std::to_string(i);
    line += ' ';
  }
  Typed t = run(line + ">" + std::string(100000, 'p'));
  ASSERT_EQ(t.words.size(), 10000u);
  EXPECT_EQ(t.words.back(), "w9999");
  EXPECT_EQ(t.output, ">[" + std::string(100000, 'p') + "]");
}

}  // namespace
}  // namespace quorvale
