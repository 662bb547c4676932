#include "shell/wrapper.h"

#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "shell/entry.h"
#include "shell/exit_hook.h"
#include "shell/standard_streams.h"
#include "shell/tokenizer.h"

namespace quorvale {
namespace {

// A directory this long would crowd the prompt; it is left out.
constexpr std::size_t kLongestShownDirectory = 127;

constexpr std::string_view kInputFailed =
    "wrapper: Open of STDIN redirected file failed\n";
constexpr std::string_view kOutputFailed =
    "wrapper: Open of STDOUT/ERR redirected file failed\n";
constexpr std::string_view kOutputIsInput =
    "wrapper: STDOUT/ERR redirected file is the input file\n";

[[noreturn]] void fail(std::string_view message) {
  LineOutput& out = standard_streams().output;
  out.put_lines(message);
  out.end_line();
  _exit_(12);
}

// Reads one line of standard input, ended by LF, CR LF or a lone CR; end of
// input or a failed read gives false.
bool read_line(std::string& text) {
  Line line;
  if (standard_streams().input.next_typed_line(line) !=
      LineInput::Status::kLine) {
    text.clear();
    return false;
  }
  text.assign(line.text);
  return true;
}

void show(std::string_view text) {
  LineOutput& out = standard_streams().output;
  out.put_lines(text);
  // What the user answers must follow the prompt, so it goes out now.
  out.flush();
}

// A path holding a NUL byte cannot be handed to the system whole; it names
// no file rather than a shorter one.
bool usable_path(const std::string& path) {
  return path.find('\0') == std::string::npos;
}

// Makes `targets` refer to `fd`'s file, in order. The descriptor the open
// gave is closed unless it is one of the targets itself (when a standard
// stream was closed at start the open hands out its number). Returns false
// when a target cannot be made to refer to it.
bool connect(int fd, std::initializer_list<int> targets) {
  bool keep = false;
  for (int target : targets) {
    if (target == fd) {
      keep = true;
    } else if (!platform::duplicate_onto(fd, target)) {
      return false;
    }
  }
  if (!keep) platform::close_descriptor(fd);
  return true;
}

bool same_file(const platform::FileIdentity& a,
               const platform::FileIdentity& b) {
  return a.kind != platform::FileIdentity::Kind::kOther && a.kind == b.kind &&
         a.device == b.device && a.index == b.index;
}

// True when `fd`, just opened, is the very file or pipe that standard input
// already reads (through any name or link). A descriptor that the open put
// on 0 itself, standard input having been closed, is no such file.
bool same_as_standard_input(int fd) {
  if (fd == 0) return false;
  return same_file(platform::identify(fd), platform::identify(0));
}

// True when the input path and the output name one FIFO. Its open for
// reading would wait for a writer, and only this process could become one
// (by the output's open, which comes after): the input is opened without
// waiting, so that the output is refused as the input instead of hanging.
bool fifo_into_itself(const std::string& input_path,
                      const OutputRedirection* output) {
  if (output == nullptr || !usable_path(output->path)) return false;
  platform::FileIdentity input = platform::identify_path(input_path.c_str());
  return input.kind == platform::FileIdentity::Kind::kPipe &&
         same_file(input, platform::identify_path(output->path.c_str()));
}

}  // namespace

void _redirect(const std::string* input_path, const OutputRedirection* output) {
  StandardStreams& streams = standard_streams();
  // Nothing written so far may land in a redirected file.
  streams.output.flush();
  if (input_path != nullptr) {
    int fd = -1;
    if (usable_path(*input_path)) {
      fd = fifo_into_itself(*input_path, output)
               ? platform::open_for_reading_at_once(input_path->c_str())
               : platform::open_for_reading(input_path->c_str());
    }
    if (fd < 0) fail(kInputFailed);
    // Read again through another name (</dev/stdin), the pipe standard input
    // already was goes on where the command line ended: what was read ahead
    // is its text. Anything else is read from its first byte.
    bool same_pipe =
        platform::identify(fd).kind == platform::FileIdentity::Kind::kPipe &&
        same_as_standard_input(fd);
    if (!connect(fd, {0})) fail(kInputFailed);
    if (!same_pipe) streams.input.discard();
  }
  if (output != nullptr) {
    const std::string& path = output->path;
    int fd = -1;
    if (usable_path(path)) {
      fd = output->append ? platform::open_for_appending(path.c_str())
                          : platform::open_for_writing(path.c_str());
    }
    if (fd < 0) fail(kOutputFailed);
    // A file read into itself would be emptied before it is read, or grow
    // for as long as the disk has room; a pipe written by its own reader
    // never ends. Each is refused before any of that.
    if (same_as_standard_input(fd)) fail(kOutputIsInput);
    if (!output->append && !platform::empty_file(fd)) fail(kOutputFailed);
    // Standard error first: when a redirection fails, the message still
    // reaches the standard output the program was started with.
    bool connected =
        output->with_error ? connect(fd, {2, 1}) : connect(fd, {1});
    if (!connected) fail(kOutputFailed);
  }
}

void run_shell() {
  std::string prompt = "Enter command ";
  std::string directory = platform::current_directory();
  if (!directory.empty() &&
      platform::shown_length(directory) <= kLongestShownDirectory) {
    prompt += "(file paths relative to " + directory + ") ";
  }
  prompt += ':';
  // The platform writes it: a console may need the folder's name in its own
  // form. A failed prompt is no failure of the filter's output.
  standard_streams().output.flush();
  int ignored = 0;
  platform::write_prompt(prompt, ignored);

  // A command file saved by an editor may begin with a byte-order mark; it
  // is not part of what was typed.
  standard_streams().input.take_byte_order_mark();
  std::string typed;
  read_line(typed);  // nothing read is an empty command line
  CommandLine command = tokenize(std::move(typed), [](std::string& line) {
    show("Continue command line: \n");
    return read_line(line);
  });

  _redirect(command.input_path ? &*command.input_path : nullptr,
            command.output ? &*command.output : nullptr);

  // A failed prompt is no failure of the filter's output.
  standard_streams().output.clear_failure();

  std::vector<char*> arguments;
  static char no_program_name[] = "";
  arguments.push_back(no_program_name);
  for (std::string& word : command.words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  _main(static_cast<int>(arguments.size() - 1), arguments.data());
}

}  // namespace quorvale
