// File and folder names outside ASCII, typed at the prompt from a file or a
// pipe: a German genealogist's "Müller.ged" in "Zoë Stammbaum". On POSIX a
// typed name is its bytes. On Windows it is read as UTF-8 when it is valid
// UTF-8, else in the ANSI code page, and the prompt shows the folder in UTF-8.
// (Under Wine the Unix names are UTF-8 only under a UTF-8 locale, such as
// LANG=de_DE.UTF-8, whose ANSI code page is 1252.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

constexpr char kFolder[] = "Zo\xc3\xab Stammbaum";  // Zoë, in UTF-8
constexpr char kInput[] = "M\xc3\xbcller.ged";      // Müller
constexpr char kOutput[] = "Ausgabe-Zo\xc3\xab.ged";
constexpr char kGedcom[] =
    "0 HEAD\n1 NOTE Gr\xc3\xbc\xc3\x9f"
    "e\n0 TRLR\n";

// The locale that decides how a program reads bytes as characters.
std::string locale_name() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

TEST(Names, TypedNamesOutsideAsciiOpenTheirFiles) {
  if (windows_platform()) {
    std::string locale = locale_name();
    ASSERT_TRUE(locale.find("UTF-8") != std::string::npos ||
                locale.find("utf8") != std::string::npos)
        << "Wine names Unix files in UTF-8 only under a UTF-8 locale, not "
        << locale << "; run with LANG=de_DE.UTF-8";
  }
  struct Case {
    const char* what;
    std::string typed;
    bool opens_on_posix;
    bool opens_on_windows;
  };
  const Case cases[] = {
      {"UTF-8", std::string("<") + kInput + " >" + kOutput, true, true},
      // Windows-1252 bytes: not UTF-8, so Windows takes the ANSI code page;
      // on POSIX they name another file, which is not there.
      {"Windows-1252", "<M\xfcller.ged >Ausgabe-Zo\xeb.ged", false, true},
  };
  for (const Case& c : cases) {
    for (bool pipe : {false, true}) {
      SCOPED_TRACE(std::string("typed in ") + c.what +
                   (pipe ? ", from a pipe" : ", from a file"));
      TempFolder folder;
      fs::path dir = folder.path() / kFolder;
      ASSERT_TRUE(write_file(dir / kInput, kGedcom));
      RunOptions options;
      options.stdin_bytes = c.typed + "\n";
      options.stdin_as_pipe = pipe;
      RunResult result = run_quorvale(dir, options);
      std::string prompt = "Enter command (file paths relative to " +
                           shown_directory(dir) + ") :";
      if (windows_platform() ? c.opens_on_windows : c.opens_on_posix) {
        EXPECT_EQ(result.out, prompt);
        EXPECT_EQ(read_file(dir / kOutput), platform_text(kGedcom));
        EXPECT_EQ(result.status, 0);
      } else {
        EXPECT_EQ(result.out,
                  prompt + platform_text("wrapper: Open of STDIN redirected "
                                         "file failed\n\n"));
        EXPECT_FALSE(fs::exists(dir / kOutput));
        EXPECT_EQ(result.status, 12);
      }
      // The file read is never changed.
      EXPECT_EQ(read_file(dir / kInput), kGedcom);
    }
  }
}

}  // namespace
}  // namespace quorvale::e2e
