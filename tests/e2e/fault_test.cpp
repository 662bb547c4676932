// Faults of the file system, the descriptors and the input, run through the
// real binary: each with its exact message, exit status and output file. The
// program must never crash, never lose a byte it was not asked to change,
// and never report success when a read or a write failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../fuzz/filter_model.h"
#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

const std::string kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";
const std::string kWriteFailed =
    QUORVALE_BANNER ": Error: write failed on standard output: ";
const std::string kReadFailed =
    QUORVALE_BANNER ": Error: read failed on standard input: ";
const std::string kOutputOpenFailed =
    "wrapper: Open of STDOUT/ERR redirected file failed\n\n";

// A small family with something for every rule.
const std::string kFamily =
    "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 ALIA Annie /Lee/\n"
    "1 OCCU Weaver\n2 DATE BET. 1880 - 1890\n1 REPO @R7@\n1 REPO Hall\n"
    "0 TRLR\n";
const std::string kFamilyOut =
    "0 HEAD\n0 @I1@ INDI\n1 NAME Ann /Lee/\n2 NICK Annie Lee\n"
    "1 OCCU Weaver\n2 DATE FROM 1880 TO 1890\n1 REPO @R7@\n1 REPO @R1@\n"
    "2 NOTE Hall\n0 @R1@ REPO\n0 TRLR\n";

std::string prompt(const TempFolder& dir) { return prompt_in(dir.path()); }

RunResult run_typed(const TempFolder& dir, const std::string& command,
                    RunOptions options = {}) {
  return e2e::run_typed(dir.path(), command, std::move(options));
}

bool posix_only() { return !windows_platform(); }

TEST(FullDisk, WriteFailureIsReportedWithStatusOne) {
  // Under Wine the typed path /dev/full is Z:\dev\full, the same device.
  std::string big;
  while (big.size() < (4u << 20)) big.append("1 NOTE ").append(90, 'n') += '\n';
  struct Case {
    const char* what;
    std::string input;
    std::string command;
    std::string err;  // what reaches the captured standard error
  } cases[] = {
      {"small output, written at the end", kFamily, "<in.ged >/dev/full",
       kWriteFailed + "No space left on device\n"},
      {"large output, stopped at the first block", big, "<in.ged >/dev/full",
       kWriteFailed + "No space left on device\n"},
      {"appending", kFamily, "<in.ged >>/dev/full",
       kWriteFailed + "No space left on device\n"},
      // Standard error is on the full device too: the message is lost, the
      // status still tells.
      {"with standard error", kFamily, "<in.ged >&/dev/full", ""},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", c.input));
    RunResult r = run_typed(dir, c.command);
    EXPECT_EQ(r.out, prompt(dir)) << c.what;
    EXPECT_EQ(r.err, platform_text(c.err)) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
  }
}

TEST(FullDisk, StartedWithStandardOutputFull) {
  // The prompt is lost either way; only output of the filter counts.
  struct Case {
    std::string input;
    std::string err;
    int status;
  } cases[] = {
      {kFamily, kWriteFailed + "No space left on device\n", 1},
      {"", kEnded, 0},
      {"\n\n   \n", kEnded, 0},  // lines that write nothing
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", c.input));
    RunOptions options;
    options.stdout_path = "/dev/full";
    RunResult r = run_typed(dir, "<in.ged", options);
    EXPECT_EQ(r.err, platform_text(c.err)) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
  }
}

TEST(OutputPath, NamingAFolderFailsInEveryForm) {
  for (const char* form : {">out", ">&out", ">>out", ">>&out"}) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
    fs::create_directory(dir.path() / "out");
    RunResult r = run_typed(dir, std::string("<in.ged ") + form);
    EXPECT_EQ(r.out, platform_text(prompt(dir) + kOutputOpenFailed)) << form;
    EXPECT_EQ(r.err, "") << form;
    EXPECT_EQ(r.status, 12) << form;
    EXPECT_TRUE(fs::is_directory(dir.path() / "out")) << form;
    EXPECT_TRUE(fs::is_empty(dir.path() / "out")) << form;
    EXPECT_EQ(read_file(dir.path() / "in.ged"), kFamily) << form;
  }
}

TEST(OutputPath, TooLongToOpen) {
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
  RunResult r = run_typed(dir, std::string("<in.ged >").append(100'000, 'x'));
  EXPECT_EQ(r.out, platform_text(prompt(dir) + kOutputOpenFailed));
  EXPECT_EQ(r.status, 12);
}

// Pseudo-random bytes, a quarter of them line feeds, spaces, digits and
// the letters of the rule tags, so that many lines parse and some meet the
// rules.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  static const char kOften[] = "\n\n\n \r01@ALIDTEBRPO_.-";
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    unsigned value = static_cast<unsigned>(seed >> 33);
    bytes += (value & 3) == 0 ? kOften[(value >> 2) % (sizeof kOften - 1)]
                              : static_cast<char>(value >> 8);
  }
  return bytes;
}

TEST(Input, RandomBinaryBytes) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    TempFolder dir;
    std::string input = random_bytes(1 << 20, seed);
    ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
    RunResult r = run_typed(dir, "<in.ged >out.ged");
    EXPECT_EQ(r.err, platform_text(kEnded)) << "seed " << seed;
    EXPECT_EQ(r.status, 0) << "seed " << seed;
    // Every untouched line byte for byte, every rewritten one as the rules
    // say, every message in its place, with the input's line ends (CR LF on
    // Windows).
    std::string expected =
        fuzz::model_filter(input, false, windows_platform() ? "\r\n" : "");
    EXPECT_TRUE(
        same_bytes(expected, read_file(dir.path() / "out.ged").value_or("")))
        << "seed " << seed;
  }
}

TEST(Input, LineOfFiftyMegabytes) {
  std::string value;
  value.reserve(50u << 20);
  for (std::size_t i = 0; value.size() < (50u << 20); ++i)
    value += static_cast<char>('!' + i % 94);  // no space: a single word
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    std::string_view line_end;  // of the input's first line
  } cases[] = {
      {"passed through", std::string("0 HEAD\n1 NOTE ") + value + "\n0 TRLR\n",
       std::string("0 HEAD\n1 NOTE ") + value + "\n0 TRLR\n", "\n"},
      {"as a medical note", std::string("1 _MDCL ") + value + "\r\n",
       std::string("1 EVEN\n2 TYPE Medical\n2 NOTE ") + value + "\n", "\r\n"},
      {"as a tag", std::string("1 ") + value + " x",
       std::string("1 ") + value + " x\n", "\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", c.input));
    RunResult r = run_typed(dir, "<in.ged >out.ged");
    EXPECT_EQ(r.err, platform_text(kEnded)) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_TRUE(same_bytes(output_text(c.output, c.line_end),
                           read_file(dir.path() / "out.ged").value_or("")))
        << c.what;
  }
}

// The peak resident memory of one run of the program, in KiB, as GNU time
// measures it; -1 when it cannot tell. (A child's own count would include
// the memory of this test process, forked before the program started.)
long peak_memory_kib(const TempFolder& dir, const std::string& command,
                     const RunOptions& options = {}) {
  TempFolder scratch;
  fs::path report = scratch.path() / "peak";
  std::string launcher = "/usr/bin/time -f %M -o " + report.string();
  setenv("QUORVALE_LAUNCHER", launcher.c_str(), 1);
  RunResult r = run_typed(dir, command, options);
  unsetenv("QUORVALE_LAUNCHER");
  if (r.status != 0) return -1;
  return std::atol(read_file(report).value_or("-1").c_str());
}

TEST(Input, AMillionLinesInFlatMemory) {
  struct Case {
    const char* what;
    std::string unit;    // the line repeated a million times
    std::string output;  // what one copy gives
    std::string_view line_end;
    std::string head = {};  // the line before them
  } cases[] = {
      {"empty lines", "\n", "", "\n"},
      {"empty lines with a carriage return", "\r\n", "", "\r\n"},
      {"ordinary lines", "1 NOTE x\n", "1 NOTE x\n", "\n"},
      {"nicknames, each under a NAME line of its own", "1 NAME x\n1 ALIA a/b/\n",
       "1 NAME x\n2 NICK ab\n", "\n"},
      {"ALIA lines that stay", "1 ALIA a/b/\n", "1 ALIA a/b/\n", "\n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    std::string input = c.head, output = c.head;
    for (int i = 0; i < 1'000'000; ++i) input += c.unit;
    for (int i = 0; i < 1'000'000; ++i) output += c.output;
    input += "0 TRLR\n";
    output += "0 TRLR\n";
    ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
    RunResult r = run_typed(dir, "<in.ged >out.ged");
    EXPECT_EQ(r.err, platform_text(kEnded)) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_TRUE(same_bytes(output_text(output, c.line_end),
                           read_file(dir.path() / "out.ged").value_or("")))
        << c.what;
  }
  // Memory: more lines take no more memory, beyond the buffers, on either
  // road: on one thread a million lines as ten; in blocks (a file this large
  // on several processors, whose threads' buffers are the same for both)
  // three million as a million. Only the program itself is measured, not a
  // launcher.
  if (!posix_only() || std::getenv("QUORVALE_LAUNCHER") != nullptr ||
      !fs::exists("/usr/bin/time"))
    return;
  TempFolder dir;
  auto lines = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\n1 NOTE x\n";
    return text;
  };
  ASSERT_TRUE(write_file(dir.path() / "ten.ged", lines(10)));
  ASSERT_TRUE(write_file(dir.path() / "million.ged", lines(1'000'000)));
  ASSERT_TRUE(write_file(dir.path() / "millions.ged", lines(3'000'000)));
  RunOptions one_thread;
  one_thread.one_processor = true;
  struct Pair {
    const char* what;
    const char* small_file;
    const char* large_file;
    RunOptions options;
  } pairs[] = {
      {"one thread, ten lines and a million", "ten.ged", "million.ged",
       one_thread},
      {"in blocks, a million lines and three million",
       "million.ged",
       "millions.ged",
       {}},
  };
  for (const Pair& p : pairs) {
    long small = peak_memory_kib(
        dir, std::string("<") + p.small_file + " >out.ged", p.options);
    long large = peak_memory_kib(
        dir, std::string("<") + p.large_file + " >out.ged", p.options);
    ASSERT_GT(small, 0) << p.what;
    ASSERT_GT(large, 0) << p.what;
    EXPECT_LT(large - small, 8 * 1024)
        << p.what << ": peak KiB " << small << " and " << large;
  }
}

TEST(CommandLine, HundredThousandCharacters) {
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
  // The redirections come last, after 100,000 characters of words.
  std::string words;
  while (words.size() < 100'000) words += std::string(99, 'w') + ' ';
  RunResult r = run_typed(dir, words + "<in.ged >out.ged");
  EXPECT_EQ(r.out, prompt(dir));
  EXPECT_EQ(r.err, platform_text(kEnded));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path() / "out.ged"), platform_text(kFamilyOut));
}

TEST(CommandLine, TenThousandWords) {
  std::string words;
  for (int i = 0; i < 10'000; ++i)
    words.append("w").append(std::to_string(i)) += ' ';
  // On one line, and as a thousand continuation lines of ten words each.
  std::string continued, prompts;
  for (int i = 0; i < 1'000; ++i) {
    for (int j = 0; j < 10; ++j)
      continued.append("'w ").append(std::to_string(j)) += "' ";
    continued += "\\\n";
    prompts += "Continue command line: \n";
  }
  struct Case {
    const char* what;
    std::string command;
    std::string more_prompts;
  } cases[] = {
      {"one line", words + "<in.ged >out.ged", ""},
      {"continued", continued + "<in.ged >out.ged", prompts},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
    RunResult r = run_typed(dir, c.command);
    EXPECT_EQ(r.out, platform_text(prompt(dir) + c.more_prompts)) << c.what;
    EXPECT_EQ(r.err, platform_text(kEnded)) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(read_file(dir.path() / "out.ged"), platform_text(kFamilyOut))
        << c.what;
  }
}

TEST(CommandLine, EndOfInputWithoutLineEnd) {
  // The last line typed is taken even without its line end, at the prompt
  // and at a continuation prompt.
  struct Case {
    std::string typed;
    std::string shown;
  } cases[] = {
      {"<in.ged >out.ged", ""},
      {"<in.ged \\\n>out.ged", "Continue command line: \n"},
      {"<in.ged \\\n>out.ged\r", "Continue command line: \n"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
    RunOptions options;
    options.stdin_bytes = c.typed;
    RunResult r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.out, platform_text(prompt(dir) + c.shown)) << c.typed;
    EXPECT_EQ(r.err, platform_text(kEnded)) << c.typed;
    EXPECT_EQ(r.status, 0) << c.typed;
    EXPECT_EQ(read_file(dir.path() / "out.ged"), platform_text(kFamilyOut))
        << c.typed;
  }
}

TEST(ClosedStandardOutput, ARedirectionTakesItsPlace) {
  // Each open lands on descriptor 1, the lowest free one: the input file's
  // must be moved to 0 and closed, the output file's kept.
  for (const char* form : {">out.ged", ">&out.ged", ">>out.ged"}) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
    RunOptions options;
    options.close_stdout = true;
    RunResult r = run_typed(dir, std::string("<in.ged ") + form, options);
    std::string want = kFamilyOut;
    if (form[1] == '&') {
      want += kEnded;  // standard error shares the file
      EXPECT_EQ(r.err, "") << form;
    } else {
      EXPECT_EQ(r.err, platform_text(kEnded)) << form;
    }
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(read_file(dir.path() / "out.ged"), platform_text(want)) << form;
  }
}

TEST(ClosedStandardError, ARedirectionLandingOnItStaysWhereAsked) {
  if (!posix_only()) GTEST_SKIP() << "descriptor numbers are POSIX";
  if (std::getenv("QUORVALE_LAUNCHER") != nullptr)
    GTEST_SKIP() << "a launcher (valgrind) will not start without stderr";
  // Each open lands on descriptor 2: the input file's goes to 0, the output
  // file's to 1 (and stays on 2 as well for >&).
  for (const char* form : {">out.ged", ">&out.ged"}) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kFamily));
    RunOptions options;
    options.close_stderr = true;
    RunResult r = run_typed(dir, std::string("<in.ged ") + form, options);
    EXPECT_EQ(r.out, prompt(dir)) << form;
    EXPECT_EQ(r.err, "") << form;
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(read_file(dir.path() / "out.ged"),
              form[1] == '&' ? kFamilyOut + kEnded : kFamilyOut)
        << form;
  }
}

TEST(ClosedStandardOutput, OutputWithNowhereToGo) {
  struct Case {
    std::string input;
    std::string err;
    int status;
  } cases[] = {
      {kFamily, kWriteFailed + "Bad file descriptor\n", 1},
      {"", kEnded, 0},  // nothing to write, nothing lost
      {"\n\n", kEnded, 0},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", c.input));
    RunOptions options;
    options.close_stdout = true;
    RunResult r = run_typed(dir, "<in.ged", options);
    EXPECT_EQ(r.err, platform_text(c.err)) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
  }
}

TEST(ReadFailure, StandardInputCannotBeRead) {
  if (!posix_only()) GTEST_SKIP() << "Wine's runtime gives other reasons";
  // No command line can be read: it is taken as empty, and the filter then
  // meets the same failure on the same input.
  {
    TempFolder dir;
    RunOptions options;
    options.stdin_path = dir.path();  // a folder: read() gives EISDIR
    RunResult r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.out, prompt(dir));
    EXPECT_EQ(r.err, kReadFailed + "Is a directory\n");
    EXPECT_EQ(r.status, 1);
  }
  {
    TempFolder dir;
    RunOptions options;
    options.close_stdin = true;
    RunResult r = run_quorvale(dir.path(), options);
    EXPECT_EQ(r.out, prompt(dir));
    EXPECT_EQ(r.err, kReadFailed + "Bad file descriptor\n");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace quorvale::e2e
