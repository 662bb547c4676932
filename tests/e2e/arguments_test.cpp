// The program run with arguments, as a plain filter from file to file: the
// usage and the version, every way of naming the files, what is refused and
// with which status, and every text form as the prompt handles it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/filter_model.h"
#include "case_file.h"
#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

using Words = std::vector<std::string>;

// Something for most rules and a malformed line, so that the filter and its
// message beside the output show.
const std::string kTree =
    "0 HEAD\n"
    "0 @I1@ INDI\n"
    "1 NAME Ann /Lee/\n"
    "1 ALIA Annie /Lee/\n"
    "1 OCCU Weaver\n"
    "2 DATE BET. 1880 - 1890\n"
    "X bad\n"
    "1 REPO @R7@\n"
    "1 REPO Hall\n"
    "0 TRLR\n";
// Seen against kTree: the ALIA name becomes a NICK line under NAME with its slashes gone, the BET.
// range after OCCU becomes FROM and TO, the pointer @R7@ passes as it is, and the words "Hall"
// move to a NOTE under a pointer to @R1@, whose record stands before the trailer. Ten lines come
// in; one malformed line drops out and two lines are added, so eleven go out.
const std::string kTreeOut =
    "0 HEAD\n"
    "0 @I1@ INDI\n"
    "1 NAME Ann /Lee/\n"
    "2 NICK Annie Lee\n"
    "1 OCCU Weaver\n"
    "2 DATE FROM 1880 TO 1890\n"
    "1 REPO @R7@\n"
    "1 REPO @R1@\n"
    "2 NOTE Hall\n"
    "0 @R1@ REPO\n"
    "0 TRLR\n";

// What the filter mode says of kTree on standard error, the input named so.
std::string tree_message(const std::string& name) {
  // The 7 is the place of "X bad" in kTree, counted from 1. A line added or removed above it there
  // changes this number too.
  return platform_text("quorvale: " + name +
                       ":7: Error: GEDCOM level is not numeric\n  X bad\n");
}

// The brackets keep an empty argument or one with spaces readable in a failure message: {"",
// "out.ged"} is shown as quorvale [] [out.ged].
std::string shown(const Words& words) {
  std::string text = "quorvale";
  for (const std::string& word : words) text += " [" + word + "]";
  return text;
}

// The words given here replace whatever options.arguments held; the other options reach the run as
// the caller set them, except for the time limit.
RunResult run_with(const fs::path& dir, const Words& arguments,
                   RunOptions options = {}) {
  options.arguments = arguments;
  // A caller can shorten the time limit but not lengthen it past a minute: 20 stays 20, anything
  // above 60 becomes 60.
  options.kill_after_seconds = std::min(options.kill_after_seconds, 60u);
  return run_quorvale(dir, options);
}

// The whole text is compared, so a change of wording in the program's usage has to be made here as
// well. Two places depend on the platform: the command that feeds the pipe in the example, and
// where the manual is found.
std::string usage() {
  return platform_text(
      std::string("Usage: quorvale\n"
                  "       quorvale [--threads N] IN [OUT]\n"
                  "       quorvale < IN > OUT\n"
                  "       quorvale --help | --version\n"
                  "Rewrites the non-standard constructs of a GEDCOM file into "
                  "standard\n"
                  "GEDCOM and passes every other line through as it is.\n"
                  "\n"
                  "Without arguments it prompts for a command line: type "
                  "<in.ged >out.ged\n"
                  "(>>out.ged appends; >&out.ged and >>&out.ged take standard "
                  "error too).\n"
                  "The messages about malformed lines then go among the "
                  "output.\n"
                  "\n"
                  "quorvale IN [OUT] filters the file IN onto OUT, created or "
                  "emptied, or\n"
                  "onto standard output when OUT is absent or -; IN - is "
                  "standard input.\n"
                  "-- ends the options: quorvale -- -x.ged reads the file "
                  "-x.ged.\n"
                  "Standard input whose first line is a GEDCOM line is "
                  "filtered so too:\n"
                  "  quorvale < in.ged > out.ged, ") +
      (windows_platform() ? "type" : "cat") +
      std::string(" in.ged | quorvale > out.ged\n"
                  "The output then holds GEDCOM only, the messages go to "
                  "standard error.\n"
                  "\n"
                  "  --threads N  filter on N threads (1 to 8; 1: one thread); "
                  "without it,\n"
                  "               as many as pay on the processors the run may "
                  "use\n"
                  "  -h, --help   show this text\n"
                  "  --version    show the version and the licence\n"
                  "\n"
                  "Exit status: 0 when the whole input was filtered; 1 when "
                  "reading or\n"
                  "writing failed; 2 for a wrong argument; 12 when a file "
                  "cannot be opened\n"
                  "or the output is the input file.\n"
                  "The manual: ") +
      (windows_platform() ? "quorvale-manual.txt, beside quorvale.exe"
                          : "man quorvale") +
      ".\n");
}

// Help wins over what stands around it: in the fourth case a file name comes before --help and an
// unknown option after it, and the run still prints the usage with status 0.
TEST(Arguments, HelpAndVersionOnStandardOutput) {
  struct Case {
    Words arguments;
    std::string out;
  } cases[] = {
      {{"--help"}, usage()},
      {{"-h"}, usage()},
      {{"-?"}, usage()},
      {{"in.ged", "--help", "--bad"}, usage()},
      {{"--version"},
       platform_text("quorvale " QUORVALE_VERSION "\n"
                     "Copyright (c) 2026 the Quorvale authors; free software "
                     "under the MIT License.\n")},
  };
  // An array cannot grow, so the cases are copied to a vector that can take one more for Windows.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // As Windows programs do; elsewhere /? is a file's name.
  if (windows_platform()) all.push_back({{"/?"}, usage()});
  for (const Case& c : all) {
    TempFolder dir;
    // Typed text on standard input is not read: there is no prompt.
    RunOptions options;
    options.stdin_bytes = "<in.ged >out.ged\n";
    // The input exists so that the typed line would work if a prompt did read it. It would then
    // leave an out.ged behind, which the last check of the loop looks for.
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
    RunResult r = run_with(dir.path(), c.arguments, options);
    EXPECT_EQ(r.out, c.out) << shown(c.arguments);
    EXPECT_EQ(r.err, "") << shown(c.arguments);
    EXPECT_EQ(r.status, 0) << shown(c.arguments);
    EXPECT_FALSE(fs::exists(dir.path() / "out.ged")) << shown(c.arguments);
  }
}

// Opening /dev/full succeeds and writing to it fails for want of space. The program therefore has
// to notice the failed write of its help text, and end with 1 in place of the 0 that help
// otherwise gives.
TEST(Arguments, HelpThatCannotBeWrittenIsAFailure) {
  if (windows_platform()) GTEST_SKIP() << "no /dev/full";
  TempFolder dir;
  RunOptions options;
  options.stdout_path = "/dev/full";
  RunResult r = run_with(dir.path(), {"--help"}, options);
  EXPECT_EQ(r.err,
            "quorvale: write failed on standard output: No space left on "
            "device\n");
  EXPECT_EQ(r.status, 1);
}

// Options are recognised after the operands too, as --help=no and the trailing --threads show,
// while a lone - counts as an operand, here the third. When --threads comes last there is no value
// to quote, so its message lacks the "not ..." part.
TEST(Arguments, WrongArgumentsEndWithStatusTwo) {
  struct Case {
    Words arguments;
    std::string problem;
  } cases[] = {
      {{"--x"}, "unknown option '--x'"},
      {{"-x", "in.ged", "out.ged"}, "unknown option '-x'"},
      {{"in.ged", "out.ged", "--help=no"}, "unknown option '--help=no'"},
      {{"in.ged", "out.ged", "more.ged"}, "too many operands"},
      {{"--", "in.ged", "out.ged", "-"}, "too many operands"},
      {{"--"}, "no input file"},
      {{"--threads", "0", "in.ged", "out.ged"},
       "option '--threads' needs a number from 1 to 8, not '0'"},
      {{"--threads", "many", "in.ged", "out.ged"},
       "option '--threads' needs a number from 1 to 8, not 'many'"},
      {{"in.ged", "out.ged", "--threads"},
       "option '--threads' needs a number from 1 to 8"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
    RunResult r = run_with(dir.path(), c.arguments);
    EXPECT_EQ(r.out, "") << shown(c.arguments);
    // The table holds the middle of the message alone; the program's name before it and the hint
    // about --help after it are the same for each case.
    EXPECT_EQ(r.err, platform_text("quorvale: " + c.problem +
                                   "\nTry 'quorvale --help'.\n"))
        << shown(c.arguments);
    EXPECT_EQ(r.status, 2) << shown(c.arguments);
    // Several cases name a good input and out.ged before the wrong word. No output file may appear
    // even then, so the arguments have to be checked to the end before the output is opened.
    EXPECT_FALSE(fs::exists(dir.path() / "out.ged")) << shown(c.arguments);
  }
}

// Each case puts kTree where `input` says, runs, and looks for the result where `output` says. In
// the case with two --, the first ends the options and the second is an ordinary name: the output
// file is called "--".
TEST(Arguments, FilterFromFileToFile) {
  struct Case {
    Words arguments;
    const char* input;   // where the tree is put: a file, "stdin", "pipe"
    const char* output;  // where the result is looked for: a file or "stdout"
    const char* name;    // the input's name in the messages
  } cases[] = {
      {{"in.ged", "out.ged"}, "in.ged", "out.ged", "in.ged"},
      {{"in.ged"}, "in.ged", "stdout", "in.ged"},
      {{"in.ged", "-"}, "in.ged", "stdout", "in.ged"},
      {{"-", "out.ged"}, "stdin", "out.ged", "-"},
      {{"-"}, "pipe", "stdout", "-"},
      {{"-", "-"}, "pipe", "stdout", "-"},
      {{"--", "-x.ged", "--"}, "-x.ged", "--", "-x.ged"},
      {{"My Tree.ged", "out dir/clean 'tree'.ged"},
       "My Tree.ged",
       "out dir/clean 'tree'.ged",
       "My Tree.ged"},
      // An existing output file is emptied first.
      {{"in.ged", "old.ged"}, "in.ged", "old.ged", "in.ged"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    // The folder has to be there beforehand, because the program does not create one for its
    // output; a missing folder is an error with status 12.
    fs::create_directory(dir.path() / "out dir");
    // Three trees are longer than the expected output, so if the file were overwritten without
    // being emptied, the rest of the old text would show after the new.
    ASSERT_TRUE(write_file(dir.path() / "old.ged", kTree + kTree + kTree));
    RunOptions options;
    std::string input = c.input;
    // These two words are not file names: the tree goes to standard input, and "pipe" asks for a
    // real pipe there.
    if (input == "stdin" || input == "pipe") {
      options.stdin_bytes = kTree;
      options.stdin_as_pipe = input == "pipe";
    } else {
      ASSERT_TRUE(write_file(dir.path() / input, kTree));
    }
    RunResult r = run_with(dir.path(), c.arguments, options);
    std::string output = c.output;
    if (output == "stdout") {
      EXPECT_EQ(r.out, platform_text(kTreeOut)) << shown(c.arguments);
    } else {
      EXPECT_EQ(r.out, "") << shown(c.arguments);
      // If the output file is missing, read_file() gives no value, which is unequal to the
      // expected text, so the check fails as it should.
      EXPECT_EQ(read_file(dir.path() / output), platform_text(kTreeOut))
          << shown(c.arguments);
    }
    // The message is expected on standard error wherever the output goes, under the input's name
    // as it was typed, which is - for standard input.
    EXPECT_EQ(r.err, tree_message(c.name)) << shown(c.arguments);
    EXPECT_EQ(r.status, 0) << shown(c.arguments);
    if (input != "stdin" && input != "pipe") {
      EXPECT_EQ(read_file(dir.path() / input), kTree) << shown(c.arguments);
    }
  }
}

// An empty argument still counts as an operand: it is a name that cannot be opened, with status
// 12, and not a missing input file, which would be status 2.
TEST(Arguments, AFileThatCannotBeOpenedEndsWithStatusTwelve) {
  struct Case {
    Words arguments;
    std::string message;
  } cases[] = {
      {{"missing.ged", "out.ged"},
       "quorvale: cannot open 'missing.ged': No such file or directory\n"},
      {{"missing.ged"},
       "quorvale: cannot open 'missing.ged': No such file or directory\n"},
      {{"", "out.ged"},
       "quorvale: cannot open '': No such file or directory\n"},
      {{"in.ged", "no dir/out.ged"},
       "quorvale: cannot open 'no dir/out.ged': No such file or directory\n"},
      // A folder is named as one, on Windows too.
      {{"folder", "out.ged"},
       "quorvale: cannot open 'folder': Is a directory\n"},
      {{"in.ged", "folder"},
       "quorvale: cannot open 'folder': Is a directory\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
    fs::create_directory(dir.path() / "folder");
    RunResult r = run_with(dir.path(), c.arguments);
    EXPECT_EQ(r.out, "") << shown(c.arguments);
    EXPECT_EQ(r.err, platform_text(c.message)) << shown(c.arguments);
    EXPECT_EQ(r.status, 12) << shown(c.arguments);
    // The input is opened first: when it fails, no output file is made.
    EXPECT_FALSE(fs::exists(dir.path() / "out.ged")) << shown(c.arguments);
    // In two of the cases in.ged opens well and the output then fails; the input has to survive
    // that unchanged.
    EXPECT_EQ(read_file(dir.path() / "in.ged"), kTree) << shown(c.arguments);
  }
}

// What counts is the file and not its name: the cases reach a.ged by a detour through a folder, a
// symbolic link, a hard link and the standard streams. The message names the output first and the
// input second, each as it was typed.
TEST(Arguments, TheOutputIsNeverTheInput) {
  struct Case {
    Words arguments;
    bool on_standard_input;  // a.ged is standard input
    bool appended_to;        // a.ged is standard output, appended to
    std::string message;
  } cases[] = {
      {{"a.ged", "a.ged"}, false, false, "'a.ged' is the same file as 'a.ged'"},
      {{"a.ged", "sub/../a.ged"},
       false,
       false,
       "'sub/../a.ged' is the same file as 'a.ged'"},
      {{"link.ged", "hard.ged"},
       false,
       false,
       "'hard.ged' is the same file as 'link.ged'"},
      {{"-", "link.ged"},
       true,
       false,
       "'link.ged' is the same file as standard input"},
      {{"a.ged"}, false, true, "standard output is the same file as 'a.ged'"},
      {{"hard.ged", "-"},
       false,
       true,
       "standard output is the same file as 'hard.ged'"},
  };
  for (const Case& c : cases) {
    // Wine cannot tell which file an inherited standard stream is.
    if (windows_platform() && (c.on_standard_input || c.appended_to)) continue;
    TempFolder dir;
    fs::path a = dir.path() / "a.ged";
    ASSERT_TRUE(write_file(a, kTree));
    // The link's target is relative and is resolved from the folder the link is in, so it means
    // the a.ged beside it.
    fs::create_symlink("a.ged", dir.path() / "link.ged");
    fs::create_hard_link(a, dir.path() / "hard.ged");
    // The path sub/../a.ged resolves on POSIX systems only if sub exists; without it the case
    // would fail as a file that cannot be opened.
    fs::create_directory(dir.path() / "sub");
    RunOptions options;
    if (c.on_standard_input) options.stdin_path = a;
    // Appending leaves the tree in a.ged when standard output is connected to it. Were the file
    // emptied then, the check at the end would fail whatever the program did.
    if (c.appended_to) {
      options.stdout_path = a;
      options.stdout_append = true;
    }
    RunResult r = run_with(dir.path(), c.arguments, options);
    EXPECT_EQ(r.out, "") << shown(c.arguments);
    EXPECT_EQ(r.err, platform_text("quorvale: " + c.message + "\n"))
        << shown(c.arguments);
    EXPECT_EQ(r.status, 12) << shown(c.arguments);
    // All the names lead to this one file, so reading it shows that the refusal came before the
    // output was emptied.
    EXPECT_EQ(read_file(a), kTree) << shown(c.arguments);
  }
}

TEST(Arguments, APipeOrFifoIsNeverItsOwnOutput) {
  if (windows_platform()) GTEST_SKIP() << "no FIFOs, no /dev/stdin";
  // Written by its own reader, either would never end: refused at once.
  struct Case {
    Words arguments;
    bool piped;  // standard input is a pipe
    std::string message;
  } cases[] = {
      {{"ff", "ff"}, false, "'ff' is the same file as 'ff'"},
      {{"-", "/dev/stdin"},
       true,
       "'/dev/stdin' is the same file as standard input"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_EQ(mkfifo((dir.path() / "ff").c_str(), 0600), 0);
    RunOptions options;
    options.stdin_as_pipe = c.piped;
    options.stdin_bytes = kTree;
    // A plain open of a FIFO for reading waits until someone opens it for writing, and nobody else
    // does here. A program that tried it before comparing the names would hang, and this limit
    // ends such a run sooner than the usual minute.
    options.kill_after_seconds = 20;
    RunResult r = run_with(dir.path(), c.arguments, options);
    EXPECT_EQ(r.out, "") << shown(c.arguments);
    EXPECT_EQ(r.err, "quorvale: " + c.message + "\n") << shown(c.arguments);
    EXPECT_EQ(r.status, 12) << shown(c.arguments);
  }
}

TEST(Arguments, NamesOutsideAscii) {
  // Under Wine with German settings the names reach the program as UTF-16
  // and must open the files of these very names.
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "M\xC3\xBCller.ged", kTree));
  RunResult r =
      run_with(dir.path(), {"M\xC3\xBCller.ged", "Ausgabe \xC3\xB6.ged"});
  EXPECT_EQ(r.err, tree_message("M\xC3\xBCller.ged"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path() / "Ausgabe \xC3\xB6.ged"),
            platform_text(kTreeOut));
  // The literal is split because e is a hexadecimal digit: written in one piece, \xB6e would be
  // read as a single escape.
  r = run_with(dir.path(), {"Z\xC3\xB6"
                            "e.ged"});
  EXPECT_EQ(r.err, platform_text("quorvale: cannot open 'Z\xC3\xB6"
                                 "e.ged': No "
                                 "such file or directory\n"));
  EXPECT_EQ(r.status, 12);
}

// Names longer than Windows opens in their usual form (259 characters), one
// relative and one absolute: Windows opens them in their \\?\ form, made
// from the full name ("/" is no separator there, so it must be made one).
TEST(Arguments, NamesLongerThanTheUsualLimit) {
  TempFolder dir;
  fs::path deep;
  // Six folders of 50 characters with five separators make 305, and "/in.ged" brings the relative
  // name to 312. Each part stays well below the 255 that file systems commonly allow for one name.
  for (char c : std::string("abcdef")) deep /= std::string(50, c);
  fs::create_directories(dir.path() / deep);
  ASSERT_TRUE(write_file(dir.path() / deep / "in.ged", kTree));
  std::string input = (deep / "in.ged").generic_string();
  std::string output = shown_directory(dir.path() / deep / "out.ged");
  // This guards the premise of the test: with a shorter name it would pass without trying the long
  // form.
  ASSERT_GT(input.size(), 259u);
  RunResult r = run_with(dir.path(), {input, output});
  EXPECT_EQ(r.err, tree_message(input));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path() / deep / "out.ged"), platform_text(kTreeOut));
}

// A family tree of every kind of line, about `size` bytes.
std::string family(std::size_t size) {
  // The record is 846 bytes long, counting each accented letter as two. It is added whole until
  // `size` is reached, so the text ends up somewhat longer: for 64 KiB, 78 records with the header
  // and trailer make 66002 bytes.
  const std::string record =
      "0 @I1@ INDI\n1 NAME J\xC3\xB6rg /Sch\xC3\xA4"
      "fer/\n1 ALIA J/o/\n1 OCCU Schmied\n2 DATE BET. 1850 - 1860\n"
      "1 _MILT Army\n2 DATE ABT. 1870\nbad line\n1 REPO @R3@\n"
      "1 NOTE " +
      std::string(700, 'n') + "\n";
  std::string text = "0 HEAD\n";
  while (text.size() < size) text += record;
  return text + "0 TRLR\n";
}

// EXPECT_TRUE is used because ASSERT_TRUE can stand only in a function that returns void. A failed
// encoding marks the test as failed, and the run goes on with whatever bytes there are.
std::string utf16(const std::string& utf8, FileEncoding encoding) {
  std::string bytes, error;
  EXPECT_TRUE(encode_file(utf8, encoding, bytes, error)) << error;
  return bytes;
}

// The filter mode gives what the prompt gives, with the messages on
// standard error in place of among the output.
TEST(Arguments, EveryFormAsThroughThePromptWithTheMessagesApart) {
  std::string small = family(64 << 10);
  // Larger than the size that is filtered in blocks.
  std::string large = family(9 << 20);
  // The forms differ in line ends and encoding. The byte order mark of the UTF-16LE text is put in
  // as UTF-8 and encoded with the rest; the UTF-16BE text has none, so the program must tell its
  // form from the text itself.
  const struct {
    const char* what;
    std::string bytes;
  } inputs[] = {
      {"8-bit, LF", small},
      {"8-bit, CR LF, large", with_line_ends(large, "\r\n")},
      {"8-bit, LF, large", large},
      {"8-bit, CR", with_line_ends(small, "\r")},
      {"UTF-16LE with a mark, CR LF",
       utf16("\xEF\xBB\xBF" + with_line_ends(small, "\r\n"),
             FileEncoding::kUtf16LittleEndian)},
      {"UTF-16BE, LF CR",
       utf16(with_line_ends(small, "\n\r"), FileEncoding::kUtf16BigEndian)},
  };
  // The input's own line ends (empty, for the model), or CR LF on Windows.
  std::string line_end = windows_platform() ? "\r\n" : "";
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.what);
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", input.bytes));
    // The model runs twice on the same bytes: here with the messages among the output, as the
    // prompt gives them, and below with the messages collected in a string of their own.
    std::string expected = fuzz::model_filter(input.bytes, false, line_end);
    std::string messages;
    std::string apart =
        fuzz::model_filter(input.bytes, false, line_end, &messages);
    // The model names standard input.
    std::string named;
    for (std::size_t at = 0, next; at < messages.size(); at = next) {
      next = messages.find('\n', at) + 1;
      std::string line = messages.substr(at, next - at);
      // In "quorvale: -:" the hyphen is at index 10, after eight letters, a colon and a space;
      // that one character gives way to the file name. Lines that quote the malformed input do not
      // begin so and pass unchanged.
      if (line.starts_with("quorvale: -:")) line.replace(10, 1, "in.ged");
      named += line;
    }
    // Through the prompt, standard error carries nothing but the closing line, as the messages are
    // part of typed.ged.
    RunResult typed = run_typed(dir.path(), "<in.ged >typed.ged");
    EXPECT_EQ(typed.err, platform_text(QUORVALE_BANNER ": PROGRAM ENDED\n"));
    EXPECT_EQ(typed.status, 0);
    EXPECT_TRUE(
        same_bytes(expected, read_file(dir.path() / "typed.ged").value_or("")));
    RunResult to_file = run_with(dir.path(), {"in.ged", "out.ged"});
    RunResult to_stdout = run_with(dir.path(), {"in.ged"});
    // Both ways of naming the output have to give the same messages and status. The loop goes over
    // pointers so that the large results are not copied.
    for (const RunResult* r : {&to_file, &to_stdout}) {
      EXPECT_TRUE(same_bytes(platform_text(named), r->err));
      EXPECT_EQ(r->status, 0);
    }
    // A missing file is read as empty text here, which differs from the model's output and so
    // fails the check.
    EXPECT_TRUE(
        same_bytes(apart, read_file(dir.path() / "out.ged").value_or("")));
    EXPECT_TRUE(same_bytes(apart, to_stdout.out));
  }
}

}  // namespace
}  // namespace quorvale::e2e
