// What a user sees while the input still comes: lines typed at a terminal
// one by one, or written into a pipe with pauses. The real binary runs on a
// pseudo-terminal (its echo off, so that the screen holds only what the
// program writes) or on pipes, and what it writes is read as it comes. Each
// wait is bounded; nothing is timed but "shows within a generous bound".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filter/banner.h"
#include "run_binary.h"

namespace quorvale::e2e {
namespace {
namespace fs = std::filesystem;

const std::string kEnded = QUORVALE_BANNER ": PROGRAM ENDED\n";

// Far longer than any output takes to show, under valgrind too.
constexpr std::chrono::seconds kShowsWithin{30};

// The binary started in a folder with standard input and output each on a
// terminal or a pipe. Standard error shares the terminal when there is one,
// else goes to a file.
class Session {
 public:
  enum class End { kPipe, kTerminal };

  Session(const fs::path& dir, End input, End output);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes `bytes` to the program's standard input, as typed or piped.
  void type(std::string_view bytes);
  // Ends the input: Ctrl-D at a terminal, the pipe closed.
  void end_input();

  // Reads what the program writes until all of it so far is `want`
  // (carriage returns of the terminal left out), within kShowsWithin.
  // Fails as soon as more or other bytes have come.
  ::testing::AssertionResult shows(const std::string& want);
  // Reads until what has come ends with `tail`, within kShowsWithin.
  ::testing::AssertionResult shows_at_end(const std::string& tail);

  // Waits for the end of the program, after reading the rest of its output.
  // Returns the exit status, or -1 when it did not end in time.
  int wait();

  const std::string& screen() const { return screen_; }
  std::string error() const { return read_file(error_path_).value_or(""); }

 private:
  // Reads until `done` holds for what has come, or fails as `too_far` says,
  // or the time runs out.
  ::testing::AssertionResult read_until(const std::function<bool()>& done,
                                        const std::function<bool()>& too_far);
  // Reads once what is there, waiting at most `milliseconds`. False at the
  // end of the output.
  bool read_some(int milliseconds);

  TempFolder scratch_;
  fs::path error_path_ = scratch_.path() / "stderr";
  pid_t child_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool output_on_terminal_ = false;
  bool input_on_terminal_ = false;
  bool output_ended_ = false;
  std::string screen_;
  void (*old_pipe_handler_)(int) = nullptr;
};

Session::Session(const fs::path& dir, End input, End output) {
  // The program may stop reading early; a broken pipe is no test failure.
  old_pipe_handler_ = signal(SIGPIPE, SIG_IGN);
  input_on_terminal_ = input == End::kTerminal;
  output_on_terminal_ = output == End::kTerminal;
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  if (!input_on_terminal_ && pipe(in_pipe) != 0) return;
  if (!output_on_terminal_ && pipe(out_pipe) != 0) return;
  int terminal = -1;
  std::vector<std::string> words = binary_command();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (input_on_terminal_ || output_on_terminal_) {
    child_ = forkpty(&terminal, nullptr, nullptr, nullptr);
  } else {
    child_ = fork();
  }
  if (child_ < 0) return;
  if (child_ == 0) {
    if (input_on_terminal_ || output_on_terminal_) {
      termios settings;
      if (tcgetattr(0, &settings) != 0) _exit(127);
      settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      if (tcsetattr(0, TCSANOW, &settings) != 0) _exit(127);
    }
    if (!input_on_terminal_) dup2(in_pipe[0], 0);
    if (!output_on_terminal_) {
      int err = open(error_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (err < 0) _exit(127);
      dup2(out_pipe[1], 1);
      dup2(err, 2);
      close(err);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]})
      if (fd > 2) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(127);
    signal(SIGPIPE, SIG_DFL);
    alarm(120);  // a hang ends, and fails the test
    if (words.size() > 1) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    _exit(127);
  }
  input_ = input_on_terminal_ ? terminal : in_pipe[1];
  output_ = output_on_terminal_ ? terminal : out_pipe[0];
  if (!input_on_terminal_) close(in_pipe[0]);
  if (!output_on_terminal_) close(out_pipe[1]);
}

Session::~Session() {
  if (child_ > 0 && wait() < 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (input_ >= 0 && input_ != output_) close(input_);
  if (output_ >= 0) close(output_);
  signal(SIGPIPE, old_pipe_handler_);
}

void Session::type(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = write(input_, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // the program is gone: the checks will tell
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
}

void Session::end_input() {
  if (input_on_terminal_) {
    type("\x04");
  } else if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
}

bool Session::read_some(int milliseconds) {
  if (output_ended_) return false;
  pollfd one{output_, POLLIN, 0};
  if (poll(&one, 1, milliseconds) <= 0) return true;
  char buffer[1 << 16];
  ssize_t got = read(output_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  // A terminal whose program has gone reads as an error (EIO).
  if (got <= 0) {
    output_ended_ = true;
    return false;
  }
  for (ssize_t i = 0; i < got; ++i) {
    if (!(output_on_terminal_ && buffer[i] == '\r')) screen_ += buffer[i];
  }
  return true;
}

::testing::AssertionResult Session::read_until(
    const std::function<bool()>& done, const std::function<bool()>& too_far) {
  auto deadline = std::chrono::steady_clock::now() + kShowsWithin;
  for (;;) {
    if (done()) return ::testing::AssertionSuccess();
    if (too_far()) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        !read_some(static_cast<int>(std::min<long>(left.count(), 100))))
      break;
  }
  if (done()) return ::testing::AssertionSuccess();
  std::string shown = screen_.size() > 400
                          ? "..." + screen_.substr(screen_.size() - 400)
                          : screen_;
  return ::testing::AssertionFailure()
         << "the program shows " << ::testing::PrintToString(shown);
}

::testing::AssertionResult Session::shows(const std::string& want) {
  return read_until([&] { return screen_ == want; },
                    [&] { return screen_.size() >= want.size(); });
}

::testing::AssertionResult Session::shows_at_end(const std::string& tail) {
  return read_until(
      [&] {
        return screen_.size() >= tail.size() &&
               screen_.compare(screen_.size() - tail.size(), tail.size(),
                               tail) == 0;
      },
      [] { return false; });
}

int Session::wait() {
  if (child_ <= 0) return -1;
  end_input();
  auto deadline = std::chrono::steady_clock::now() + kShowsWithin;
  while (std::chrono::steady_clock::now() < deadline && read_some(100)) {
  }
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  child_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The lines, typed one by one, and what shows after each: an ordinary line
// when the next one is read, a NICK line when the line after its ALIA line
// is (ahead of the held line, which stays held while ALIA lines follow; a
// second ALIA line under the same NAME line stays one, an ordinary line).
// The command line is continued once (its prompt shows before the
// continuation is read), then ended by an empty line.
struct Step {
  std::string_view typed;
  std::string_view shows;  // after the prompt, once this has been typed
};
constexpr Step kSteps[] = {
    {"\\", "Continue command line: \n"},
    {"", "Continue command line: \n"},
    {"0 HEAD", "Continue command line: \n"},
    {"1 NAME typed", "Continue command line: \n0 HEAD\n"},
    {"1 SEX M", "Continue command line: \n0 HEAD\n1 NAME typed\n"},
    {"1 ALIA Jo /X/", "Continue command line: \n0 HEAD\n1 NAME typed\n"},
    {"1 ALIA Bo",
     "Continue command line: \n0 HEAD\n1 NAME typed\n2 NICK Jo X\n"},
    {"1 NOTE next",
     "Continue command line: \n0 HEAD\n1 NAME typed\n2 NICK Jo X\n"
     "1 SEX M\n1 ALIA Bo\n"},
};
constexpr std::string_view kAtTheEnd =
    "Continue command line: \n0 HEAD\n1 NAME typed\n2 NICK Jo X\n1 SEX M\n"
    "1 ALIA Bo\n1 NOTE next\n";

TEST(Typing, EachLineShowsAsTheNextIsTypedAtATerminal) {
  if (windows_platform())
    GTEST_SKIP() << "tests/e2e/wine_console.sh types there";
  TempFolder folder;
  Session session(folder.path(), Session::End::kTerminal,
                  Session::End::kTerminal);
  std::string prompt = prompt_in(folder.path());
  ASSERT_TRUE(session.shows(prompt));
  for (const Step& step : kSteps) {
    SCOPED_TRACE("typed " + std::string(step.typed));
    session.type(std::string(step.typed) + "\r");  // Enter
    ASSERT_TRUE(session.shows(prompt + std::string(step.shows)));
  }
  EXPECT_EQ(session.wait(), 0);  // Ctrl-D
  EXPECT_EQ(session.screen(), prompt + std::string(kAtTheEnd) + kEnded);
}

// A program that writes its lines into the pipe as it makes them sees each
// one filtered as it goes, not after a MiB or at the end.
TEST(Typing, ASlowPipeIsFilteredAsItComes) {
  TempFolder folder;
  Session session(folder.path(), Session::End::kPipe, Session::End::kPipe);
  std::string prompt = prompt_in(folder.path());
  // Under Wine a pipe from a Unix program cannot be asked whether data is on
  // the way: the prompt comes once its first line has.
  if (!windows_platform()) {
    ASSERT_TRUE(session.shows(prompt));
  }
  for (const Step& step : kSteps) {
    SCOPED_TRACE("written " + std::string(step.typed));
    session.type(std::string(step.typed) + "\n");
    ASSERT_TRUE(session.shows(prompt + platform_text(std::string(step.shows))));
  }
  EXPECT_EQ(session.wait(), 0);
  EXPECT_EQ(session.screen(), prompt + platform_text(std::string(kAtTheEnd)));
  EXPECT_EQ(session.error(), platform_text(kEnded));
}

// A GEDCOM line that comes through the pipe only after the prompt was
// written is the input's first line all the same, never a command line: the
// prompt stands before the output, nothing is redirected, the messages go
// to standard error, and each line shows as the next comes.
TEST(Typing, AGedcomLineAfterThePromptIsNoCommandLine) {
  // Under Wine a pipe from a Unix program cannot be asked whether data is on
  // the way, so its first line is awaited before any prompt.
  if (windows_platform())
    GTEST_SKIP() << "no prompt before the first line of a pipe under Wine";
  TempFolder folder;
  Session session(folder.path(), Session::End::kPipe, Session::End::kPipe);
  std::string prompt = prompt_in(folder.path());
  ASSERT_TRUE(session.shows(prompt));
  session.type("0 HEAD >x.txt\n");
  session.type("X bad\n");
  session.type("1 NOTE a\n");
  ASSERT_TRUE(session.shows(prompt + platform_text("0 HEAD >x.txt\n")));
  session.type("1 NOTE b\n");
  ASSERT_TRUE(
      session.shows(prompt + platform_text("0 HEAD >x.txt\n1 NOTE a\n")));
  session.end_input();
  EXPECT_EQ(session.wait(), 0);
  EXPECT_EQ(session.screen(),
            prompt + platform_text("0 HEAD >x.txt\n1 NOTE a\n1 NOTE b\n"));
  EXPECT_EQ(session.error(),
            platform_text("quorvale: -:2: Error: GEDCOM level is not numeric\n"
                          "  X bad\n"));
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// A terminal's reader sees each line as the input comes even when a pipe
// brings its first MiB at once (which would be filtered in blocks onto a
// file): the last lines show while the pipe stays open.
TEST(Typing, ATerminalSeesTheLinesOfAFastPipeAsTheyCome) {
  if (windows_platform()) GTEST_SKIP() << "no terminal under Wine";
  TempFolder folder;
  Session session(folder.path(), Session::End::kPipe, Session::End::kTerminal);
  std::string lines;
  for (int i = 0; lines.size() < (std::size_t{3} << 19); ++i)
    lines += "1 NOTE line " + std::to_string(i) + " of a large file\n";
  std::thread writer(
      [&] { session.type("\n" + lines + "1 NOTE last\n1 NOTE held\n"); });
  EXPECT_TRUE(session.shows_at_end("1 NOTE last\n"));
  writer.join();
  EXPECT_EQ(session.wait(), 0);
  EXPECT_TRUE(session.shows_at_end("1 NOTE held\n" + kEnded));
}

}  // namespace
}  // namespace quorvale::e2e
