// Runs every case file in the cases folder through the real binary, one
// GoogleTest test per file, and shows a diff of what differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "case_file.h"
#include "filter/banner.h"
#include "run_binary.h"

#ifndef QUORVALE_CASES_DIR
#define QUORVALE_CASES_DIR "cases"
#endif

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

fs::path cases_dir() {
  const char* dir = std::getenv("QUORVALE_CASES_DIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir)
                                        : fs::path(QUORVALE_CASES_DIR);
}

std::vector<fs::path> case_files() {
  std::vector<fs::path> files;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(cases_dir(), ignored)) {
    if (entry.path().extension() == ".case") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The text with unprintable bytes shown as escapes, so that a stray "\r"
// or NUL is seen.
std::string visible(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Lines of `text`, each with its line feed; a last line without one is a
// line too, so that a missing final line feed shows.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

std::string first_difference(std::string_view want, std::string_view got) {
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  std::size_t from = at < 40 ? 0 : at - 40;
  return "first difference at byte " + std::to_string(at) + " (expected " +
         std::to_string(want.size()) + " bytes, got " +
         std::to_string(got.size()) + ")\n  expected: ..." +
         visible(want.substr(from, 80)) + "\n  actual:   ..." +
         visible(got.substr(from, 80)) + "\n";
}

// A unified-style line diff ("-" expected, "+" actual) with three lines of
// context; binary data and large texts get the first differing offset.
std::string diff(std::string_view want, std::string_view got) {
  std::vector<std::string_view> a = lines_of(want);
  std::vector<std::string_view> b = lines_of(got);
  bool binary = want.find('\0') != std::string_view::npos ||
                got.find('\0') != std::string_view::npos;
  if (binary || a.size() * b.size() > 4'000'000 ||
      want.size() + got.size() > 4'000'000)
    return first_difference(want, got);
  // Longest common subsequence table, from the ends.
  std::vector<std::vector<int>> common(a.size() + 1,
                                       std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j]
                         ? common[i + 1][j + 1] + 1
                         : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  struct Step {
    char mark;
    std::string_view line;
  };
  std::vector<Step> steps;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      steps.push_back({' ', a[i++]});
      ++j;
    } else if (i < a.size() &&
               (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      steps.push_back({'-', a[i++]});
    } else {
      steps.push_back({'+', b[j++]});
    }
  }
  std::string out = "--- expected\n+++ actual\n";
  std::size_t last_shown = 0;
  bool shown_any = false;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    bool near_change = false;
    for (std::size_t m = k >= 3 ? k - 3 : 0; m < steps.size() && m <= k + 3;
         ++m) {
      if (steps[m].mark != ' ') near_change = true;
    }
    if (!near_change) continue;
    if (shown_any && k > last_shown + 1) out += "@@\n";
    out += steps[k].mark;
    out += visible(steps[k].line);
    out += '\n';
    last_shown = k;
    shown_any = true;
  }
  return out;
}

void expect_bytes(const std::string& what, const std::string& want,
                  const std::string& got) {
  if (want == got) return;
  ADD_FAILURE() << what << " differs:\n" << diff(want, got);
}

std::string replace_all(std::string text, std::string_view from,
                        std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class CaseTest : public testing::TestWithParam<fs::path> {};

TEST_P(CaseTest, Runs) {
  std::optional<std::string> text = read_file(GetParam());
  ASSERT_TRUE(text) << "cannot read " << GetParam();
  CaseFile c;
  std::string error;
  ASSERT_TRUE(parse_case(*text, c, error)) << GetParam() << ": " << error;
  // The version is written in one place; a case that spells it out would
  // fail at the next release.
  ASSERT_EQ(text->find(kBanner), std::string::npos)
      << GetParam() << ": write $BANNER for \"" << kBanner << "\"";

  TempFolder folder;
  for (const FileBytes& file : c.files) {
    // A file that is expected after the run too (one appended to, or one
    // left alone) stands for earlier output and has the platform's line ends
    // like its expected bytes; input files are put in place byte for byte.
    bool expected_after = std::any_of(
        c.expect_files.begin(), c.expect_files.end(),
        [&](const FileBytes& after) { return after.path == file.path; });
    std::string bytes, error;
    ASSERT_TRUE(
        encode_file(expected_after ? platform_text(file.bytes) : file.bytes,
                    file.encoding, bytes, error))
        << error;
    ASSERT_TRUE(write_file(folder.path() / file.path, bytes))
        << "cannot make " << file.path;
  }
  RunOptions options;
  options.stdin_bytes = c.command + c.stdin_rest;
  RunResult result = run_quorvale(folder.path(), options);

  std::string dir = shown_directory(folder.path());
  auto expected = [&](const std::string& raw,
                      std::string_view line_end = "\n") {
    return output_text(
        replace_all(replace_all(raw, "$DIR", dir), "$BANNER", kBanner),
        line_end);
  };
  if (c.expect_stdout) {
    expect_bytes("standard output",
                 expected(*c.expect_stdout, c.expect_stdout_line_end),
                 result.out);
  }
  if (c.expect_stderr) {
    expect_bytes("standard error", expected(*c.expect_stderr), result.err);
  }
  EXPECT_EQ(result.status, c.expect_status)
      << (result.signaled ? "killed by a signal; " : "")
      << "stderr: " << visible(result.err);
  for (const FileBytes& file : c.expect_files) {
    std::optional<std::string> got = read_file(folder.path() / file.path);
    if (!got) {
      ADD_FAILURE() << "file " << file.path << " is missing";
      continue;
    }
    std::string want, error;
    ASSERT_TRUE(encode_file(expected(file.bytes, file.line_end), file.encoding,
                            want, error))
        << error;
    expect_bytes("file " + file.path, want, *got);
  }
  for (const std::string& path : c.expect_no_files) {
    EXPECT_FALSE(fs::exists(folder.path() / path))
        << "file " << path << " should not exist";
  }
}

// A test name from the file name: letters, digits and underscores only.
std::string case_name(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseTest, testing::ValuesIn(case_files()),
                         case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CaseTest);

}  // namespace
}  // namespace quorvale::e2e
