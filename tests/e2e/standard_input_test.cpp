// Standard input that is a file or a pipe, with no arguments: a first line
// that begins as a GEDCOM line is data, filtered as `quorvale -` filters it;
// any other first line is the command line, as typed at the prompt. The
// filter mode's output holds GEDCOM only: its messages go to standard error,
// by the input's name, and so do its failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../../fuzz/filter_model.h"
#include "case_file.h"
#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

const std::string kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";

// A tree with a warned line and a malformed one, and words in its lines that
// would be redirections on a command line.
const std::string kTree =
    "0 HEAD >x.txt\n"
    "1 SOUR >>&victim.txt\n"
    "1 @X1@ NOTE warned <in.ged\n"
    "X bad\n"
    "1 ALIA Jo /X/\n"
    "0 TRLR\n";

// Every file in `dir` with its bytes.
std::map<fs::path, std::string> files_in(const fs::path& dir) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename()] = read_file(entry.path()).value_or("?");
  return files;
}

std::string utf16(const std::string& utf8, FileEncoding encoding) {
  std::string bytes, error;
  EXPECT_TRUE(encode_file(utf8, encoding, bytes, error)) << error;
  return bytes;
}

std::string utf16_tree(FileEncoding encoding, bool mark) {
  return utf16((mark ? "\xEF\xBB\xBF" : "") + with_line_ends(kTree, "\r\n"),
               encoding);
}

TEST(StandardInput, AGedcomFirstLineIsDataAnyOtherTheCommandLine) {
  const struct {
    const char* what;
    std::string input;
    // Prompt mode: the command line the first line is, which may name
    // `out.ged`; otherwise the filter mode.
    bool prompt;
  } cases[] = {
      {"GEDCOM, LF", kTree, false},
      {"GEDCOM with a UTF-8 mark", "\xEF\xBB\xBF" + kTree, false},
      {"GEDCOM, CR LF", with_line_ends(kTree, "\r\n"), false},
      {"GEDCOM, indented", "  " + kTree, false},
      {"UTF-16LE with a mark",
       utf16_tree(FileEncoding::kUtf16LittleEndian, true), false},
      {"UTF-16LE without a mark",
       utf16_tree(FileEncoding::kUtf16LittleEndian, false), false},
      {"UTF-16BE with a mark", utf16_tree(FileEncoding::kUtf16BigEndian, true),
       false},
      {"UTF-16BE without a mark",
       utf16_tree(FileEncoding::kUtf16BigEndian, false), false},
      {"a blank line, then GEDCOM", "\n" + kTree, true},
      {"a typed command line", "<tree.ged >out.ged\n", true},
      {"a command line with a mark", "\xEF\xBB\xBF>out.ged\n" + kTree, true},
  };
  for (const auto& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (pipe ? ", piped" : ", a file"));
      TempFolder dir;
      ASSERT_TRUE(write_file(dir.path() / "tree.ged", kTree));
      ASSERT_TRUE(write_file(dir.path() / "victim.txt", "keep\n"));
      auto before = files_in(dir.path());
      RunOptions options;
      options.stdin_bytes = c.input;
      options.stdin_as_pipe = pipe;
      RunResult r = run_quorvale(dir.path(), options);
      EXPECT_EQ(r.status, 0);
      auto after = files_in(dir.path());
      if (c.prompt) {
        EXPECT_TRUE(r.out.starts_with(prompt_in(dir.path()))) << r.out;
        EXPECT_EQ(r.err, platform_text(kEnded));
        // The one file a command line named.
        after.erase("out.ged");
      } else {
        // Exactly what `quorvale -` gives, and no prompt. (Under Wine a pipe
        // from a Unix program cannot be asked whether data is on the way:
        // its first line is waited for, as a file's is.)
        std::string prompt;
        std::string messages;
        std::string line_end = windows_platform() ? "\r\n" : "";
        EXPECT_TRUE(same_bytes(
            prompt + fuzz::model_filter(c.input, false, line_end, &messages),
            r.out));
        EXPECT_EQ(r.err, platform_text(messages));
        options.arguments = {"-"};
        RunResult dash = run_quorvale(dir.path(), options);
        EXPECT_TRUE(same_bytes(prompt + dash.out, r.out));
        EXPECT_EQ(dash.err, r.err);
      }
      EXPECT_EQ(after, before) << "no file made or changed but those named";
    }
  }
}

TEST(StandardInput, TheMessagesNameTheLineOnStandardError) {
  TempFolder dir;
  RunOptions options;
  options.stdin_bytes = kTree;
  RunResult r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.out, platform_text("0 HEAD >x.txt\n"
                                 "1 SOUR >>&victim.txt\n"
                                 "1 @X1@ NOTE warned <in.ged\n"
                                 "1 ALIA Jo /X/\n"
                                 "0 TRLR\n"));
  EXPECT_EQ(r.err, platform_text(
                       "quorvale: -:3: Warning: GEDCOM xref not on level 0\n"
                       "  1 @X1@ NOTE warned <in.ged\n"
                       "quorvale: -:4: Error: GEDCOM level is not numeric\n"
                       "  X bad\n"));
  EXPECT_EQ(r.status, 0);
  // A UTF-16 line reads on standard error as UTF-8 text.
  options.stdin_bytes =
      utf16("0 HEAD\r\nM\xC3\xBCller\r\n", FileEncoding::kUtf16LittleEndian);
  r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.err, platform_text(
                       "quorvale: -:2: Error: GEDCOM level is not numeric\n"
                       "  M\xC3\xBCller\n"));
  EXPECT_EQ(r.status, 0);
  // Characters beyond the first 65536 too (a pair of surrogates each), in
  // either byte order; a lone surrogate shows as the replacement character.
  for (FileEncoding encoding :
       {FileEncoding::kUtf16LittleEndian, FileEncoding::kUtf16BigEndian}) {
    options.stdin_bytes = utf16(
        "0 HEAD\r\nX \xF0\x9F\x98\x80 \xF0\xA0\x80\x80 \xED\xA0\x80.\r\n",
        encoding);
    r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.err,
              platform_text("quorvale: -:2: Error: GEDCOM level is not numeric\n"
                            "  X \xF0\x9F\x98\x80 \xF0\xA0\x80\x80 "
                            "\xEF\xBF\xBD.\n"));
    EXPECT_EQ(r.status, 0);
  }
}

TEST(StandardInput, AFileWithoutFaultsLeavesStandardErrorEmpty) {
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", "0 HEAD\n0 TRLR\n"));
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{}, {"-"}, {"in.ged"}, {"in.ged", "o.ged"}}) {
    RunOptions options;
    options.stdin_bytes = "0 HEAD\n0 TRLR\n";
    options.arguments = arguments;
    RunResult r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.err, "") << arguments.size() << " arguments";
    EXPECT_EQ(r.status, 0) << arguments.size() << " arguments";
  }
  EXPECT_EQ(read_file(dir.path() / "o.ged"), platform_text("0 HEAD\n0 TRLR\n"));
}

TEST(StandardInput, FailuresNameTheFile) {
  if (windows_platform()) GTEST_SKIP() << "no /dev/full, no /proc";
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
  fs::create_directory(dir.path() / "folder");
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<fs::path> stdin_path;
    std::optional<fs::path> stdout_path;
    bool close_stdout;
    std::string message;
  } cases[] = {
      {"a full disk, named", {"in.ged", "/dev/full"}, {}, {}, false,
       "quorvale: write failed on '/dev/full': No space left on device\n"},
      {"a full disk behind standard output", {"in.ged"}, {}, "/dev/full",
       false,
       "quorvale: write failed on standard output: No space left on device\n"},
      {"a full disk, a file on standard input", {}, dir.path() / "in.ged",
       "/dev/full", false,
       "quorvale: write failed on standard output: No space left on device\n"},
      {"standard output closed", {"in.ged"}, {}, {}, true,
       "quorvale: write failed on standard output: Bad file descriptor\n"},
      {"an unreadable file", {"/proc/self/mem"}, {}, {}, false,
       "quorvale: read failed on '/proc/self/mem': Input/output error\n"},
      {"a folder on standard input", {"-"}, dir.path() / "folder", {}, false,
       "quorvale: read failed on standard input: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.arguments = c.arguments;
    options.stdin_path = c.stdin_path;
    options.stdout_path = c.stdout_path;
    options.close_stdout = c.close_stdout;
    RunResult r = run_quorvale(dir.path(), options);
    // What the filter said of the lines before it came to the failure, then
    // the failure.
    EXPECT_TRUE(r.err.ends_with(c.message)) << r.err;
    EXPECT_EQ(r.err.find(QUORVALE_BANNER), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

TEST(StandardInput, AppendedToItselfByTheCallersShellIsRefusedFirst) {
  if (windows_platform())
    GTEST_SKIP() << "Wine cannot tell which file an inherited stream is";
  TempFolder dir;
  fs::path tree = dir.path() / "in.ged";
  ASSERT_TRUE(write_file(tree, kTree));
  RunOptions options;
  options.stdin_path = tree;
  options.stdout_path = tree;
  options.stdout_append = true;
  RunResult r = run_quorvale(dir.path(), options);
  EXPECT_EQ(r.err,
            "quorvale: standard output is the same file as standard input\n");
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(read_file(tree), kTree);
}

}  // namespace
}  // namespace quorvale::e2e
