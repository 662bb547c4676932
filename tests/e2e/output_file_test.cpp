// Output files that a redirection creates: ordinary files that can be
// written, with the permissions the user's umask leaves of rw-rw-rw-, in
// every form of output redirection.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {

// Sets the umask for the scope; the binary started meanwhile inherits it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

TEST(CreatedOutputFile, IsAnOrdinaryFileWithTheUmasksPermissions) {
  if (windows_platform()) GTEST_SKIP() << "no permission bits to compare";
  const char* forms[] = {">", ">&", ">>", ">>&"};
  const mode_t masks[] = {022, 077, 0};
  for (const char* form : forms) {
    for (mode_t mask : masks) {
      SCOPED_TRACE(std::string(form) + "out.ged under umask " +
                   std::to_string(mask));
      TempFolder folder;
      ASSERT_TRUE(write_file(folder.path() / "in.ged", "0 HEAD\n0 TRLR\n"));
      RunOptions options;
      options.stdin_bytes = std::string("<in.ged ") + form + "out.ged\n";
      RunResult result;
      {
        ScopedUmask scoped(mask);
        result = run_quorvale(folder.path(), options);
      }
      EXPECT_EQ(result.status, 0);
      struct stat made;
      ASSERT_EQ(stat((folder.path() / "out.ged").c_str(), &made), 0);
      EXPECT_TRUE(S_ISREG(made.st_mode));
      EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
      std::string ended = std::string(form).ends_with('&')
                              ? std::string(kBanner) + ": PROGRAM ENDED\n"
                              : "";
      EXPECT_EQ(read_file(folder.path() / "out.ged"),
                "0 HEAD\n0 TRLR\n" + ended);
    }
  }
}

// Windows has no permission bits, only a read-only mark, which Wine shows as
// a file without write permission.
TEST(CreatedOutputFile, CanBeWrittenOnWindows) {
  if (!windows_platform()) GTEST_SKIP() << "the umask test covers POSIX";
  for (const char* form : {">", ">&", ">>", ">>&"}) {
    SCOPED_TRACE(std::string(form) + "out.ged");
    TempFolder folder;
    RunOptions options;
    options.stdin_bytes = std::string(form) + "out.ged\n";
    RunResult result = run_quorvale(folder.path(), options);
    EXPECT_EQ(result.status, 0);
    struct stat made;
    ASSERT_EQ(stat((folder.path() / "out.ged").c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_NE(made.st_mode & S_IWUSR, 0u);
  }
}

}  // namespace
}  // namespace quorvale::e2e
