// The prompt as the real binary shows it: with the current folder when its
// path is shorter than 128 characters, without it from 128 on. (Longest
// path tried: 250, within what Windows allows for a current folder.) On
// POSIX the folder's characters are its bytes; on Windows they are the
// characters the user sees, so a folder of 127 letters "é" (two bytes each
// in UTF-8) is shown there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

// The Unicode characters of the UTF-8 text `text`.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// Makes a folder under `base` whose path, as the program shows it, has
// exactly `length` characters, names of the character `letter` (UTF-8) short
// enough for any file system. REQUIRES: `base` is ASCII and at least two
// characters shorter than `length`.
fs::path folder_of_length(const fs::path& base, std::size_t length,
                          std::string_view letter) {
  fs::path dir = base;
  for (std::size_t missing;
       (missing = length - characters(shown_directory(dir)));) {
    // A separator and the name; a long rest goes in names of 50.
    std::size_t letters = missing - 1 <= 100 ? missing - 1 : 50;
    std::string name;
    for (std::size_t i = 0; i < letters; ++i) name += letter;
    dir /= name;
  }
  fs::create_directories(dir);
  return dir;
}

TEST(Prompt, ShowsTheFolderBelow128Characters) {
  struct Case {
    std::size_t length;  // in characters
    const char* letter;
    bool shown_on_posix;
    bool shown_on_windows;
  };
  const Case cases[] = {
      {60, "d", true, true},          {127, "d", true, true},
      {128, "d", false, false},       {129, "d", false, false},
      {250, "d", false, false},       {60, "\xc3\xa9", true, true},
      {127, "\xc3\xa9", false, true}, {128, "\xc3\xa9", false, false},
  };
  for (const Case& c : cases) {
    // A Windows current directory has fewer than 260 characters (MAX_PATH):
    // no program can be started in a deeper folder there.
    if (windows_platform() && c.length >= 260) continue;
    SCOPED_TRACE("folder path of " + std::to_string(c.length) + " characters " +
                 c.letter);
    TempFolder folder;
    fs::path dir = folder_of_length(folder.path(), c.length, c.letter);
    ASSERT_EQ(characters(shown_directory(dir)), c.length);
    RunOptions options;
    options.stdin_bytes = "\n";
    RunResult result = run_quorvale(dir, options);
    bool shown = windows_platform() ? c.shown_on_windows : c.shown_on_posix;
    std::string want = shown ? "Enter command (file paths relative to " +
                                   shown_directory(dir) + ") :"
                             : "Enter command :";
    EXPECT_EQ(result.out, want);
    EXPECT_EQ(result.err, platform_text(QUORVALE_BANNER ": PROGRAM ENDED\n"));
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
}  // namespace quorvale::e2e
