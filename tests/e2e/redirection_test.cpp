// The shell's redirections through the real binary: quoted paths, and the
// cases where a redirection must refuse or fail rather than lose data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "filter/banner.h"
#include "run_binary.h"

#ifndef QUORVALE_FAIL_DUP2
#define QUORVALE_FAIL_DUP2 ""
#endif

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

const std::string kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";
const std::string kInputOpenFailed =
    "wrapper: Open of STDIN redirected file failed\n\n";
const std::string kOutputOpenFailed =
    "wrapper: Open of STDOUT/ERR redirected file failed\n\n";
const std::string kOutputIsInput =
    "wrapper: STDOUT/ERR redirected file is the input file\n\n";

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
      // A sign standing alone takes the word after it, quoted or not.
      {"< \"My Tree.ged\"  > 'out dir/tree three.ged'",
       "out dir/tree three.ged", ""},
      {"<\t'My Tree.ged' >>&  \"out dir/both two.ged\"",
       "out dir/both two.ged", kEnded},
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

// Options for a run that might read a file into itself: should the program
// ever fail to refuse it, the file stops growing at 1 MiB and the run soon
// ends, instead of filling the disk.
RunOptions bounded(RunOptions options = {}) {
  if (!windows_platform()) options.file_size_limit = 1 << 20;
  options.kill_after_seconds = 30;
  return options;
}

// A folder holding a.ged, a symbolic link and a hard link to it, and an
// empty sub-folder: other names of one file.
class OneFileManyNames {
 public:
  explicit OneFileManyNames(const std::string& bytes) : bytes_(bytes) {
    fs::path a = dir_.path() / "a.ged";
    // A file the test could not write (a full disk) would be blamed on the
    // program as a file it emptied.
    if (!write_file(a, bytes) || contents() != bytes)
      ADD_FAILURE() << "could not write " << a;
    fs::create_symlink("a.ged", dir_.path() / "link.ged");
    fs::create_hard_link(a, dir_.path() / "hard.ged");
    fs::create_directory(dir_.path() / "sub");
  }
  const fs::path& path() const { return dir_.path(); }
  // What a.ged holds now.
  std::string contents() const {
    return read_file(path() / "a.ged").value_or("(no file)");
  }
  // True when a.ged still holds exactly what it was made with.
  bool untouched() const { return contents() == bytes_; }

 private:
  TempFolder dir_;
  std::string bytes_;
};

TEST(SameFile, OutputIntoTheInputFileIsRefusedAndLeavesItAlone) {
  for (const char* command :
       {"<a.ged >a.ged", "<a.ged >>a.ged", "<a.ged >&a.ged", "<a.ged >>&a.ged",
        "<a.ged >sub/../a.ged", "<a.ged >link.ged", "<link.ged >>a.ged",
        "<a.ged >>&hard.ged", "<\"link.ged\" >'hard.ged'"}) {
    OneFileManyNames files(kTree);
    RunResult r = run_typed(files.path(), command, bounded());
    EXPECT_EQ(r.out, platform_text(prompt_in(files.path()) + kOutputIsInput))
        << command;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.status, 12) << command;
    EXPECT_EQ(files.contents(), kTree) << command;
  }
}

TEST(SameFile, OutputIntoTheFileStandardInputAlreadyIs) {
  if (windows_platform())
    GTEST_SKIP() << "Wine cannot tell which file an inherited standard input "
                    "is (GetFileInformationByHandle refuses its handle)";
  // No input path is typed: standard input is a.ged itself, whose first
  // line is the command line.
  for (const char* command :
       {">a.ged", ">>a.ged", ">&link.ged", ">>&hard.ged"}) {
    OneFileManyNames files(std::string(command) + "\n" + kTree);
    RunOptions options = bounded();
    options.stdin_path = files.path() / "a.ged";
    RunResult r = run_quorvale(files.path(), options);
    EXPECT_EQ(r.out, platform_text(prompt_in(files.path()) + kOutputIsInput))
        << command;
    EXPECT_EQ(r.status, 12) << command;
    EXPECT_TRUE(files.untouched()) << command;
  }
}

TEST(SameFile, StandardOutputThatTheCallerAppendsToTheInputIsRefused) {
  if (windows_platform())
    GTEST_SKIP() << "Wine cannot tell which file an inherited standard input "
                    "is (GetFileInformationByHandle refuses its handle)";
  // `printf '<a.ged\n' | quorvale >>a.ged` and `quorvale <a.ged >>a.ged`
  // in a Unix shell: the prompt has gone into the file by then, but the
  // filter's output does not, which would grow it without end.
  struct Case {
    const char* what;
    std::string first_line;  // of a.ged
    bool typed_input;
  } cases[] = {
      {"<a.ged typed", "", true},
      {"a.ged as standard input, its first line empty", "\n", false},
  };
  for (const Case& c : cases) {
    OneFileManyNames files(c.first_line + kTree);
    RunOptions options = bounded();
    if (c.typed_input) {
      options.stdin_bytes = "<a.ged\n";
    } else {
      options.stdin_path = files.path() / "a.ged";
    }
    options.stdout_path = files.path() / "a.ged";
    options.stdout_append = true;
    RunResult r = run_quorvale(files.path(), options);
    EXPECT_EQ(r.err, kOutputIsInput) << c.what;
    EXPECT_EQ(r.status, 12) << c.what;
    EXPECT_EQ(read_file(files.path() / "a.ged"),
              c.first_line + kTree + prompt_in(files.path()))
        << c.what;
  }
}

TEST(SameFile, OtherFilesAndDevicesAreNotTheInput) {
  struct Case {
    std::string command;
    std::string output;  // the file that gets the output; empty for none
  } cases[] = {
      {"<a.ged >copy.ged", "copy.ged"},  // the same bytes, another file
      {"<a.ged >>new.ged", "new.ged"},
      {"</dev/null >/dev/null", ""},
  };
  for (const Case& c : cases) {
    if (windows_platform() && c.output.empty()) continue;  // no such devices
    OneFileManyNames files(kTree);
    write_file(files.path() / "copy.ged", kTree);
    RunResult r = run_typed(files.path(), c.command);
    EXPECT_EQ(r.out, prompt_in(files.path())) << c.command;
    EXPECT_EQ(r.err, platform_text(kEnded)) << c.command;
    EXPECT_EQ(r.status, 0) << c.command;
    if (!c.output.empty()) {
      EXPECT_EQ(read_file(files.path() / c.output), platform_text(kTreeOut))
          << c.command;
    }
    EXPECT_TRUE(files.untouched()) << c.command;
  }
}

TEST(SameFile, OutputIntoThePipeStandardInputReadsIsRefused) {
  if (windows_platform()) GTEST_SKIP() << "no /dev/stdin";
  // Holding the write end of its own input, the program would wait for the
  // end of that input for ever.
  for (const char* command :
       {">/dev/stdin", ">>&/dev/stdin", "</dev/stdin >/dev/fd/0"}) {
    TempFolder dir;
    RunOptions options = bounded();
    options.stdin_as_pipe = true;
    options.stdin_bytes = kTree;
    RunResult r = run_typed(dir.path(), command, options);
    EXPECT_EQ(r.out, prompt_in(dir.path()) + kOutputIsInput) << command;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.status, 12) << command;
  }
}

// A folder holding the FIFO ff and a symbolic link to it.
class Fifo {
 public:
  Fifo() {
    mkfifo((dir_.path() / "ff").c_str(), 0600);
    fs::create_symlink("ff", dir_.path() / "link");
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path fifo() const { return dir_.path() / "ff"; }

  // Writes `bytes` into the FIFO from another thread, as soon as a reader
  // opens it.
  void write_when_read(std::string bytes) {
    writer_ = std::thread([this, bytes] {
      int fd = open(fifo().c_str(), O_WRONLY);
      if (fd < 0) return;
      for (std::string_view left = bytes; !left.empty();) {
        ssize_t n = write(fd, left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(n));
      }
      close(fd);
    });
  }

  ~Fifo() {
    if (!writer_.joinable()) return;
    // A writer still waiting for a reader gets one, so that it ends.
    int reader = open(fifo().c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (reader >= 0) close(reader);
  }

 private:
  TempFolder dir_;
  std::thread writer_;
};

TEST(SameFile, AFifoReadIntoItselfIsRefusedAtOnce) {
  if (windows_platform()) GTEST_SKIP() << "no FIFOs";
  // Nothing writes into the FIFO: opened for reading as usual, it would
  // wait for a writer for ever.
  for (const char* command : {"<ff >ff", "<ff >>&ff", "<link >ff"}) {
    Fifo fifo;
    RunResult r = run_typed(fifo.path(), command, bounded());
    EXPECT_EQ(r.out, prompt_in(fifo.path()) + kOutputIsInput) << command;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.status, 12) << command;
  }
  // Standard input is the FIFO itself, its first line the command line.
  Fifo fifo;
  fifo.write_when_read(">link\n" + kTree);
  RunOptions options = bounded();
  options.stdin_path = fifo.fifo();
  RunResult r = run_quorvale(fifo.path(), options);
  EXPECT_EQ(r.out, prompt_in(fifo.path()) + kOutputIsInput);
  EXPECT_EQ(r.status, 12);
}

TEST(SameFile, AFifoIntoAnotherFileIsReadAsItComes) {
  if (windows_platform()) GTEST_SKIP() << "no FIFOs";
  for (const char* command : {"<ff >out.ged", "<link >&out.ged"}) {
    Fifo fifo;
    fifo.write_when_read(kTree);
    RunResult r = run_typed(fifo.path(), command, bounded());
    EXPECT_EQ(r.out, prompt_in(fifo.path())) << command;
    EXPECT_EQ(r.status, 0) << command;
    std::string with_error = std::string(command).find('&') != std::string::npos
                                 ? kEnded
                                 : "";
    EXPECT_EQ(read_file(fifo.path() / "out.ged"), kTreeOut + with_error)
        << command;
  }
}

TEST(PipedInput, ReadAgainThroughDevStdinKeepsWhatWasReadAhead) {
  if (windows_platform()) GTEST_SKIP() << "no /dev/stdin";
  TempFolder dir;
  RunOptions options;
  options.stdin_as_pipe = true;
  options.stdin_bytes = kTree;
  RunResult r = run_typed(dir.path(), "</dev/stdin >out.ged", options);
  EXPECT_EQ(r.err, kEnded);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path() / "out.ged"), kTreeOut);
}

TEST(FileSizeLimit, IsAFailedWrite) {
  if (windows_platform()) GTEST_SKIP() << "no file-size limit";
  std::string input, output;
  for (int i = 0; i < 1000; ++i) {
    input += kTree;
    output += kTreeOut;
  }
  TempFolder dir;
  ASSERT_TRUE(write_file(dir.path() / "in.ged", input));
  RunOptions options;
  options.file_size_limit = 1024;  // ulimit -f 1
  RunResult r = run_typed(dir.path(), "<in.ged >out.ged", options);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.err, QUORVALE_BANNER
            ": Error: write failed on standard output: "
            "File too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.path() / "out.ged"), output.substr(0, 1024));
}

TEST(Descriptors, ARedirectionThatCannotBeConnectedFailsAsAnOpen) {
  if (windows_platform() || std::getenv("QUORVALE_LAUNCHER") != nullptr)
    GTEST_SKIP() << "a preloaded library needs the plain binary";
  struct Case {
    const char* command;
    const char* onto;  // the descriptor whose dup2 fails
    std::string message;
  } cases[] = {
      {"<in.ged >out.ged", "0", kInputOpenFailed},
      {"<in.ged >out.ged", "1", kOutputOpenFailed},
      {"<in.ged >>out.ged", "1", kOutputOpenFailed},
      {"<in.ged >&out.ged", "1", kOutputOpenFailed},
      {"<in.ged >>&out.ged", "2", kOutputOpenFailed},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    ASSERT_TRUE(write_file(dir.path() / "in.ged", kTree));
    RunOptions options;
    options.environment = {{"LD_PRELOAD", QUORVALE_FAIL_DUP2},
                           {"QUORVALE_FAIL_DUP2_ONTO", c.onto},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    RunResult r = run_typed(dir.path(), c.command, options);
    std::string what = std::string(c.command) + ", dup2 onto " + c.onto;
    EXPECT_EQ(r.out, prompt_in(dir.path()) + c.message) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.status, 12) << what;
    // Whatever was connected before the failure, the filter never ran.
    EXPECT_NE(read_file(dir.path() / "out.ged").value_or(""), kTreeOut) << what;
  }
}

}  // namespace
}  // namespace quorvale::e2e
