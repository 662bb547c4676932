/*
 * Checks how a list of command-line words is turned into an invocation: which way of use it
 * selects, the input and output names, the thread count and the message for a usage error. One
 * table holds the word lists with the results expected of them, and a single loop passes each list
 * to the parser and compares the result field by field. The rows share no state, so their order
 * does not matter and a new case needs only a new row.
 */
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvale {
namespace {

using Kind = Invocation::Kind;
using Words = std::vector<std::string>;

// Brackets keep the word boundaries visible in a failure: the two words a and b give [a][b], the
// one word "a b" gives [a b], an empty word gives [], and no words at all give an empty text.
std::string joined(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += "[" + word + "]";
  return text;
}

TEST(Arguments, DecideTheWayOfUse) {
  // Rows fill these fields by position, so a reordered or inserted field shifts the meaning of
  // every row below.
  struct Case {
    Words arguments;
    Kind kind;
    // Empty braces in a row mean no value, which is not the same as an empty name: the operand "-"
    // expects no value, while the operand "" expects a string of length zero.
    std::optional<std::string> input, output;
    // Compared in full, so a change to the parser's wording must be made here too; rows that are
    // no usage error expect it empty.
    std::string message;
    // Last and defaulted, so that rows may leave it out; those rows still require that no count is
    // set, even "--threads 2 --help", where a valid count was given.
    std::optional<unsigned> threads = std::nullopt;
  } cases[] = {
      // Without arguments the prompt, exactly as always.
      {{}, Kind::kPrompt, {}, {}, ""},
      {{"--help"}, Kind::kHelp, {}, {}, ""},
      {{"-h"}, Kind::kHelp, {}, {}, ""},
      {{"-?"}, Kind::kHelp, {}, {}, ""},
      {{"in.ged", "-?"}, Kind::kHelp, {}, {}, ""},
      {{"--version"}, Kind::kVersion, {}, {}, ""},
      // An option counts wherever it stands; the first one decides.
      {{"in.ged", "--help"}, Kind::kHelp, {}, {}, ""},
      {{"a", "b", "c", "--version"}, Kind::kVersion, {}, {}, ""},
      {{"--help", "--x"}, Kind::kHelp, {}, {}, ""},
      {{"--x", "--help"}, Kind::kUsageError, {}, {}, "unknown option '--x'"},
      {{"-x"}, Kind::kUsageError, {}, {}, "unknown option '-x'"},
      {{"--help=1"}, Kind::kUsageError, {}, {}, "unknown option '--help=1'"},
      {{"--Help"}, Kind::kUsageError, {}, {}, "unknown option '--Help'"},
      {{"-hv"}, Kind::kUsageError, {}, {}, "unknown option '-hv'"},
      {{"in.ged", "---"}, Kind::kUsageError, {}, {}, "unknown option '---'"},
      // Operands: IN [OUT], "-" for the standard streams.
      {{"in.ged"}, Kind::kFilter, "in.ged", {}, ""},
      {{"in.ged", "out.ged"}, Kind::kFilter, "in.ged", "out.ged", ""},
      // After "--", "-?" is a file's name.
      {{"--", "-?"}, Kind::kFilter, "-?", {}, ""},
      {{"in.ged", "-"}, Kind::kFilter, "in.ged", {}, ""},
      {{"-", "out.ged"}, Kind::kFilter, {}, "out.ged", ""},
      {{"-"}, Kind::kFilter, {}, {}, ""},
      {{"-", "-"}, Kind::kFilter, {}, {}, ""},
      {{""}, Kind::kFilter, "", {}, ""},
      {{"My Tree.ged", "a'b"}, Kind::kFilter, "My Tree.ged", "a'b", ""},
      {{"<in.ged", ">out.ged"}, Kind::kFilter, "<in.ged", ">out.ged", ""},
      {{"a", "b", "c"}, Kind::kUsageError, {}, {}, "too many operands"},
      {{"-", "-", "-"}, Kind::kUsageError, {}, {}, "too many operands"},
      // "--" ends the options: what follows is a file, whatever it holds.
      {{"--", "-x.ged"}, Kind::kFilter, "-x.ged", {}, ""},
      {{"--", "--help", "--"}, Kind::kFilter, "--help", "--", ""},
      {{"in.ged", "--", "-"}, Kind::kFilter, "in.ged", {}, ""},
      {{"--", "a", "b", "c"}, Kind::kUsageError, {}, {}, "too many operands"},
      {{"--"}, Kind::kUsageError, {}, {}, "no input file"},
      // --threads N, from 1 to the most the program uses.
      {{"--threads", "1", "in.ged"}, Kind::kFilter, "in.ged", {}, "", 1},
      {{"in.ged", "--threads", "8"}, Kind::kFilter, "in.ged", {}, "", 8},
      {{"--threads=3", "a", "b"}, Kind::kFilter, "a", "b", "", 3},
      {{"--threads", "2", "--", "-"}, Kind::kFilter, {}, {}, "", 2},
      {{"--", "--threads", "2"}, Kind::kFilter, "--threads", "2", ""},
      {{"--threads", "0", "in.ged"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not '0'"},
      {{"--threads", "9", "in.ged"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not '9'"},
      {{"--threads", "x", "in.ged"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not 'x'"},
      {{"--threads=", "in.ged"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not ''"},
      {{"--threads", "+2", "in.ged"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not '+2'"},
      {{"in.ged", "--threads"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8"},
      {{"--threads", "0", "--help"}, Kind::kUsageError, {}, {},
       "option '--threads' needs a number from 1 to 8, not '0'"},
      {{"--threads", "2", "--help"}, Kind::kHelp, {}, {}, ""},
  };
  for (const Case& c : cases) {
    Invocation got = parse_arguments(c.arguments);
    // Names the row's words in each failure below; as the checks do not stop the test, one run
    // reports every row that differs.
    SCOPED_TRACE(joined(c.arguments));
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.input, c.input);
    EXPECT_EQ(got.output, c.output);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.threads, c.threads);
  }
}

}  // namespace
}  // namespace quorvale
