// Runs the built quorvale binary as a user would: in a given folder, with
// standard input from bytes or a file, standard output and error captured.
// The environment picks the binary (QUORVALE_BINARY), a program to run it
// with (QUORVALE_LAUNCHER) and the platform's line ends (QUORVALE_PLATFORM).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvale::e2e {

struct RunOptions {
  // The binary's arguments, after its name (none: the prompt).
  std::vector<std::string> arguments;
  // Standard input: these bytes, from a regular file, unless stdin_path is
  // given (a FIFO, a device, ...). stdin_as_pipe feeds the bytes through a
  // pipe instead of a file.
  std::string stdin_bytes;
  std::optional<std::filesystem::path> stdin_path;
  bool stdin_as_pipe = false;
  // Standard output goes to this path (e.g. /dev/full) instead of being
  // captured; RunResult::out is then empty.
  std::optional<std::filesystem::path> stdout_path;
  // stdout_path is opened for appending, not created or emptied.
  bool stdout_append = false;
  // Standard output is a pipe whose reader takes this many bytes (they go to
  // RunResult::out) and then closes its end, as `| head -c N` does.
  std::optional<std::size_t> stdout_reader_quits_after;
  // The binary starts with SIGPIPE ignored, as services and many launchers
  // start programs: a write into a pipe nobody reads then fails with EPIPE.
  bool ignore_broken_pipe = false;
  // Start the binary with the descriptor closed.
  bool close_stdin = false;
  bool close_stdout = false;
  bool close_stderr = false;
  // A run still going after this long is killed (a hang, not a slow run).
  unsigned kill_after_seconds = 120;
  // The most memory the binary may map, in bytes (ulimit -v).
  std::optional<unsigned long> memory_limit;
  // The largest file the binary may write, in bytes (ulimit -f).
  std::optional<unsigned long> file_size_limit;
  // The binary may run on one processor only (so it filters on one thread).
  bool one_processor = false;
  // Variables set in the binary's environment only.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal when killed
  bool signaled = false;
};

// Runs the binary with `dir` as its current directory. The files that hold
// standard input and the captured output live outside `dir`. A failure to
// start (fork, exec) is reported as status 127 with the reason in err.
RunResult run_quorvale(const std::filesystem::path& dir,
                       const RunOptions& options);

// The words that start the binary: the launcher's, if any, then the binary.
std::vector<std::string> binary_command();

// True when QUORVALE_PLATFORM=windows: expected text then has "\r\n" line
// ends and folders are shown in their Windows form.
bool windows_platform();

// True when the binary runs as it is, a native program with no launcher and
// no sanitizer: limits on its memory and libraries loaded into it then act
// on the program alone.
bool runs_bare();

// `text` with every "\n" made the platform's line end.
std::string platform_text(std::string_view text);

// `text` with every "\n" made `line_end`.
std::string with_line_ends(std::string_view text, std::string_view line_end);

// `text`, whose lines end in "\n", as the filter writes it for an input whose
// first line ends in `input_line_end`: every "\n" made that line end, or the
// platform's where that is "\r\n" whatever the input.
std::string output_text(std::string_view text, std::string_view input_line_end);

// The folder `dir` as the program shows it in its prompt.
std::string shown_directory(const std::filesystem::path& dir);

// The prompt the program writes when started in `dir`.
std::string prompt_in(const std::filesystem::path& dir);

// Runs the binary in `dir` with `command` typed at the prompt, followed by
// options.stdin_bytes.
RunResult run_typed(const std::filesystem::path& dir,
                    const std::string& command, RunOptions options = {});

// A fresh, empty temporary folder (its real path, links resolved), removed
// with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads a whole file; nullopt when it cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to `path`, creating missing parent folders. Returns false on
// failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

// Compares two outputs byte for byte; a failure tells the sizes and the first
// differing byte only, so that it stays readable on megabytes.
::testing::AssertionResult same_bytes(const std::string& want,
                                      const std::string& got);

}  // namespace quorvale::e2e
