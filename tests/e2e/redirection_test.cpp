// The shell's redirections through the real binary: quoted paths, and the
// cases where a redirection must refuse or fail rather than lose data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

const std::string kEnded = "Quorvale v1.2.1: PROGRAM ENDED\n";
const std::string kInputOpenFailed =
    "wrapper: Open of STDIN redirected file failed\n\n";
const std::string kOutputOpenFailed =
    "wrapper: Open of STDOUT/ERR redirected file failed\n\n";

const std::string kTree = "0 HEAD\n1 _DEG BA\n0 TRLR\n";
const std::string kTreeOut =
    "0 HEAD\n1 EVEN\n2 TYPE Degree\n2 NOTE BA\n0 TRLR\n";

// `path` (relative to `dir`) as typed at the prompt in its absolute form.
std::string typed_absolute(const fs::path& dir, const std::string& path) {
  std::string typed = shown_directory(dir) + "/" + path;
  if (windows_platform()) {
    for (char& c : typed)
      if (c == '/') c = '\\';
  }
  return typed;
}

TEST(QuotedPaths, OpenFilesWithBlanksInTheirNames) {
  TempFolder dir;
  struct Case {
    std::string command;
    std::string output;      // the file written, relative to the folder
    std::string with_error;  // what standard error adds to it
  } cases[] = {
      {"<\"My Tree.ged\" >'out dir/tree one.ged'", "out dir/tree one.ged", ""},
      {"<'My Tree.ged'>\"out dir/tree two.ged\"", "out dir/tree two.ged", ""},
      {"<\"My Tree.ged\" >&'out dir/both.ged'", "out dir/both.ged", kEnded},
      {"<\"My Tree.ged\" >>&\"" +
           typed_absolute(dir.path(), "out dir/log.ged") + "\"",
       "out dir/log.ged", kEnded},
      {"<\"My Tree.ged\" >>'out dir/added.ged'", "out dir/added.ged", ""},
      // Unclosed, the path runs to the end of the line.
      {"<\"My Tree.ged\" >\"out dir/to the end.ged", "out dir/to the end.ged",
       ""},
  };
  ASSERT_TRUE(write_file(dir.path() / "My Tree.ged", kTree));
  fs::create_directory(dir.path() / "out dir");
  for (const Case& c : cases) {
    RunResult r = run_typed(dir.path(), c.command);
    EXPECT_EQ(r.out, prompt_in(dir.path())) << c.command;
    EXPECT_EQ(r.err, c.with_error.empty() ? platform_text(kEnded) : "")
        << c.command;
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(read_file(dir.path() / c.output),
              platform_text(kTreeOut + c.with_error))
        << c.command;
  }
}

TEST(QuotedPaths, EmptyQuotedPathsFailToOpen) {
  struct Case {
    std::string command;
    std::string message;
  } cases[] = {
      {"<\"\" >out.ged", kInputOpenFailed},
      {"<''", kInputOpenFailed},
      {"<in.ged >\"\"", kOutputOpenFailed},
      {"<in.ged >>&''", kOutputOpenFailed},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
    RunResult r = run_typed(dir.path(), c.command);
    EXPECT_EQ(r.out, platform_text(prompt_in(dir.path()) + c.message))
        << c.command;
    EXPECT_EQ(r.err, "") << c.command;
    EXPECT_EQ(r.status, 12) << c.command;
    EXPECT_FALSE(fs::exists(dir.path() / "out.ged")) << c.command;
  }
}

}  // namespace
}  // namespace quorvale::e2e
