// Starts the binary with fork and exec, its standard streams on files, and
// waits for it. Test-side code: plain POSIX, failures reported in the result.
#include "run_binary.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifndef QUORVALE_BINARY
// Used when the build names no binary; a non-empty environment variable of the same name still
// wins in binary_command().
#define QUORVALE_BINARY "quorvale"
#endif

namespace quorvale::e2e {
namespace fs = std::filesystem;
namespace {

// Unset and empty variables both come back as "", so callers need only test for empty().
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

// The launcher is split at whitespace with no quoting, so "a b" gives a, b, binary. The binary is
// one word, blanks included, and must stay last: run_quorvale counts the launcher's words from
// that.
std::vector<std::string> binary_command() {
  std::vector<std::string> words;
  std::istringstream launcher(environment("QUORVALE_LAUNCHER"));
  for (std::string word; launcher >> word;) words.push_back(word);
  std::string binary = environment("QUORVALE_BINARY");
  words.push_back(binary.empty() ? QUORVALE_BINARY : binary);
  return words;
}

namespace {

// In the child: puts `fd` on `target`, or leaves `target` closed when the
// run asks for that.
void place(int fd, int target, bool closed) {
  // `fd` must differ from `target`: dup2 onto itself does nothing, and the close after it would
  // then shut the stream. The copies numbered 10 and up guarantee this.
  if (closed) {
    close(fd);
    close(target);
  } else {
    dup2(fd, target);
    close(fd);
  }
}

// Only for the child. _exit skips the exit handlers and stdio buffers inherited from the test
// process, which would otherwise run or be flushed twice.
int open_or_die(const char* path, int flags) {
  int fd = open(path, flags, 0666);
  if (fd < 0) {
    std::string message =
        std::string("cannot open ") + path + ": " + std::strerror(errno) + "\n";
    (void)!write(2, message.data(), message.size());
    _exit(127);
  }
  return fd;
}

// Writes all of `bytes` to `fd`; false on a refused write.
bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take only part of the bytes, so the loop goes on with the rest.
    ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

bool windows_platform() {
  return environment("QUORVALE_PLATFORM") == "windows";
}

bool runs_bare() {
#ifdef QUORVALE_SANITIZED
  return false;
#else
  return !windows_platform() && environment("QUORVALE_LAUNCHER").empty();
#endif
}

// Expects bare "\n": "a\n" becomes "a\r\n" on Windows, but a "\r" already there would be doubled.
std::string platform_text(std::string_view text) {
  if (!windows_platform()) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') {
      out += line_end;
    } else {
      out += c;
    }
  }
  return out;
}

std::string output_text(std::string_view text,
                        std::string_view input_line_end) {
  if (windows_platform()) return platform_text(text);
  return with_line_ends(text, input_line_end);
}

// On Windows `dir` must be absolute for the drive to make sense: "/tmp/x" becomes "Z:\tmp\x".
std::string shown_directory(const fs::path& dir) {
  std::string text = dir.string();
  if (!windows_platform()) return text;
  // The Wine loader shows the root of the Unix tree as drive Z:.
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return "Z:" + text;
}

std::string prompt_in(const fs::path& dir) {
  return "Enter command (file paths relative to " + shown_directory(dir) +
         ") :";
}

// The command becomes the first line of stdin_bytes, in a file or a pipe alike. It has no effect
// when stdin_path is set, since those bytes are then not used.
RunResult run_typed(const fs::path& dir, const std::string& command,
                    RunOptions options) {
  options.stdin_bytes = command + "\n" + options.stdin_bytes;
  return run_quorvale(dir, options);
}

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "quorvale-e2e-XXXXXX");
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    throw fs::filesystem_error("mkdtemp", pattern,
                               std::error_code(errno, std::generic_category()));
  }
  // The system reports a current directory with links resolved; an unresolved path here could
  // differ from the one in the prompt.
  path_ = fs::canonical(fs::path(name.data()));
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Folders a test made unreadable must still go.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets the stream's fail bit here, but str() still gives "", so it stays distinct
  // from a file that cannot be opened.
  bytes << in.rdbuf();
  return bytes.str();
}

bool write_file(const fs::path& path, std::string_view bytes) {
  std::error_code ignored;
  if (path.has_parent_path())
    fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the test, because a full disk may show only when the buffered bytes are written
  // out.
  return static_cast<bool>(out.flush());
}

RunResult run_quorvale(const fs::path& dir, const RunOptions& options) {
  RunResult result;
  TempFolder scratch;  // stdin and the captures, out of the program's sight
  fs::path in_path = scratch.path() / "stdin";
  fs::path out_path = scratch.path() / "stdout";
  fs::path err_path = scratch.path() / "stderr";
  if (!options.stdin_path && !options.stdin_as_pipe &&
      !write_file(in_path, options.stdin_bytes)) {
    result.status = 127;
    result.err = "cannot write the standard input file";
    return result;
  }
  int pipe_ends[2] = {-1, -1};
  if (options.stdin_as_pipe && pipe(pipe_ends) != 0) {
    result.status = 127;
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  int reader_ends[2] = {-1, -1};
  if (options.stdout_reader_quits_after && pipe(reader_ends) != 0) {
    result.status = 127;
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }

  std::vector<std::string> words = binary_command();
  // Taken before the arguments are added: a lone binary gives 0, which selects execv below.
  std::size_t launcher_words = words.size() - 1;
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change from here until exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) {
    result.status = 127;
    result.err = std::string("fork: ") + std::strerror(errno);
    return result;
  }
  if (child == 0) {
    // Comes before the opens, so relative stdin_path and stdout_path are resolved against `dir`.
    if (chdir(dir.c_str()) != 0) _exit(127);
    int in = -1;
    if (options.stdin_as_pipe) {
      // If the child kept this write end, its own standard input would never reach its end.
      close(pipe_ends[1]);
      in = pipe_ends[0];
    } else {
      fs::path from = options.stdin_path ? *options.stdin_path : in_path;
      in = open_or_die(from.c_str(), O_RDONLY);
    }
    fs::path to = options.stdout_path ? *options.stdout_path : out_path;
    int out = -1;
    if (options.stdout_reader_quits_after) {
      // With a read end still open in the child, its writes would not fail after the parent stops
      // reading.
      close(reader_ends[0]);
      out = reader_ends[1];
    } else {
      out = open_or_die(
          to.c_str(),
          O_WRONLY | O_CREAT | (options.stdout_append ? O_APPEND : O_TRUNC));
    }
    int err = open_or_die(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    // The order matters: an open may have handed out 0, 1 or 2.
    int in_copy = fcntl(in, F_DUPFD, 10);
    int out_copy = fcntl(out, F_DUPFD, 10);
    int err_copy = fcntl(err, F_DUPFD, 10);
    // Closed before the targets are filled: if `in` were 0, closing it later would close the new
    // standard input.
    close(in);
    close(out);
    close(err);
    place(in_copy, 0, options.close_stdin);
    place(out_copy, 1, options.close_stdout);
    place(err_copy, 2, options.close_stderr);
    signal(SIGPIPE, options.ignore_broken_pipe ? SIG_IGN : SIG_DFL);
    // The pending alarm, like the ignored signals and limits set around it, survives exec and so
    // acts on the binary.
    alarm(options.kill_after_seconds);
    if (options.memory_limit) {
      rlimit limit{*options.memory_limit, *options.memory_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (options.file_size_limit) {
      rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.one_processor) {
      cpu_set_t cpus;
      // Starts from the processors already allowed, as processor 0 may not be among them: from 2
      // and 3 it picks 2.
      if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) _exit(127);
      int first = 0;
      while (!CPU_ISSET(first, &cpus)) ++first;
      CPU_ZERO(&cpus);
      CPU_SET(first, &cpus);
      if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(127);
    }
    for (const auto& [name, value] : options.environment)
      setenv(name.c_str(), value.c_str(), 1);
    // A launcher is looked up in PATH; the binary's path is taken as it stands.
    if (launcher_words > 0) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    // Reached only when exec fails. Descriptor 2 is the capture file by now, so the reason arrives
    // in RunResult::err.
    std::string message = std::string("cannot run ") + argv[0] + ": " +
                          std::strerror(errno) + "\n";
    (void)!write(2, message.data(), message.size());
    _exit(127);
  }

  // The binary may stop reading early; a broken pipe is no test failure.
  auto old_handler = signal(SIGPIPE, SIG_IGN);
  // Closing the parent's read end lets a write fail once the binary has gone, instead of blocking;
  // closing the write end afterwards signals the end of input.
  auto feed = [&] {
    close(pipe_ends[0]);
    write_whole(pipe_ends[1], options.stdin_bytes);
    close(pipe_ends[1]);
  };
  if (options.stdout_reader_quits_after) {
    // Fed and read at once: the binary may wait to write before it reads on.
    close(reader_ends[1]);
    std::thread feeder;
    if (options.stdin_as_pipe) feeder = std::thread(feed);
    std::string taken(*options.stdout_reader_quits_after, '\0');
    std::size_t got = 0;
    while (got < taken.size()) {
      ssize_t n = read(reader_ends[0], taken.data() + got, taken.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    taken.resize(got);
    result.out = taken;
    // Closed before the join: a binary blocked on output then gets a broken pipe and can end,
    // which releases a feeder blocked on its input.
    close(reader_ends[0]);
    if (feeder.joinable()) feeder.join();
  } else if (options.stdin_as_pipe) {
    feed();
  }
  // The disposition belongs to the whole process, so it is restored only after the feeder has
  // finished writing.
  signal(SIGPIPE, old_handler);

  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signaled = true;
    // A run ended by the alarm, signal 14 on Linux, gives 142.
    result.status = 128 + WTERMSIG(wait_status);
  }
  if (!options.stdout_path && !options.stdout_reader_quits_after)
    result.out = read_file(out_path).value_or("");
  result.err = read_file(err_path).value_or("");
  return result;
}

::testing::AssertionResult same_bytes(const std::string& want,
                                      const std::string& got) {
  if (want == got) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // When one text is the start of the other, `at` is the shorter length: "abc" against "ab"
  // differs at byte 2, counted from 0.
  return ::testing::AssertionFailure()
         << "expected " << want.size() << " bytes, got " << got.size()
         << ", first difference at byte " << at;
}

}  // namespace quorvale::e2e
