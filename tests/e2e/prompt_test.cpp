// The prompt as the real binary shows it: with the current folder when its
// path is shorter than 128 characters, without it from 128 on. (Longest
// path tried: 250, within what Windows allows for a current folder.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

// Makes a folder under `base` whose path, as the program shows it, has
// exactly `length` characters, in names short enough for any file system.
// REQUIRES: `base` is at least two characters shorter than `length`.
fs::path folder_of_length(const fs::path& base, std::size_t length) {
  fs::path dir = base;
  for (std::size_t missing; (missing = length - shown_directory(dir).size());) {
    // A separator and the name; a long rest goes in names of 50.
    dir /= std::string(missing - 1 <= 100 ? missing - 1 : 50, 'd');
  }
  fs::create_directories(dir);
  return dir;
}

TEST(Prompt, ShowsTheFolderBelow128Characters) {
  struct Case {
    std::size_t length;
    bool shown;
  };
  const Case cases[] = {
      {60, true}, {127, true}, {128, false}, {129, false}, {250, false}};
  for (const Case& c : cases) {
    // A Windows current directory has fewer than 260 characters (MAX_PATH):
    // no program can be started in a deeper folder there.
    if (windows_platform() && c.length >= 260) continue;
    SCOPED_TRACE("folder path of " + std::to_string(c.length) + " characters");
    TempFolder folder;
    fs::path dir = folder_of_length(folder.path(), c.length);
    ASSERT_EQ(shown_directory(dir).size(), c.length);
    RunOptions options;
    options.stdin_bytes = "\n";
    RunResult result = run_quorvale(dir, options);
    std::string want = c.shown ? "Enter command (file paths relative to " +
                                     shown_directory(dir) + ") :"
                               : "Enter command :";
    EXPECT_EQ(result.out, want);
    EXPECT_EQ(result.err, platform_text("Quorvale v1.2.1: PROGRAM ENDED\n"));
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
}  // namespace quorvale::e2e
