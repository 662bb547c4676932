#include "shell/wrapper.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "filter/line_end.h"
#include "filter/text_form.h"
#include "platform/platform.h"
#include "shell/arguments.h"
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

// Why a redirection could not be made; the run then ends with status 12.
enum class Refusal { kInputNotOpened, kOutputNotOpened, kOutputIsInput };

// Tells the user of a refusal; `error` is the system's code, 0 for the
// output that is the input.
using RefusalMessage = std::function<void(Refusal refusal, int error)>;

[[noreturn]] void refuse(const RefusalMessage& message, Refusal refusal,
                         int error) {
  message(refusal, error);
  _exit_(12);
}

// The shell's own words for a refusal, on standard output with an empty
// line after them.
void tell_at_prompt(Refusal refusal, int) {
  std::string_view text = refusal == Refusal::kInputNotOpened ? kInputFailed
                          : refusal == Refusal::kOutputNotOpened
                              ? kOutputFailed
                              : kOutputIsInput;
  LineOutput& out = standard_streams().output;
  out.put_lines(text);
  out.end_line();
}

// Reads one line of standard input, ended by LF, CR LF or a lone CR; end of
// input or a failed read gives false. A console that hands over Unicode
// text is read so, the names typed in any letters.
bool read_line(std::string& text) {
  if (platform::console_lines_in_unicode())
    return platform::read_console_line(text);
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
// with the system's error code in `error` when a target cannot be made to
// refer to it.
bool connect(int fd, std::initializer_list<int> targets, int& error) {
  bool keep = false;
  for (int target : targets) {
    if (target == fd) {
      keep = true;
    } else if (!platform::duplicate_onto(fd, target, error)) {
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

// Points standard input at the file `input_path` names and standard output
// (and standard error) as `output` says, either possibly null; a refusal is
// told by `message` and ends the run with status 12, the output file left
// as it was.
void connect_streams(const std::string* input_path,
                     const OutputRedirection* output,
                     platform::PathOrigin origin,
                     const RefusalMessage& message) {
  StandardStreams& streams = standard_streams();
  // Nothing written so far may land in a redirected file.
  streams.output.flush();
  int error = ENOENT;  // what a path holding a NUL byte gives
  if (input_path != nullptr) {
    int fd = -1;
    if (usable_path(*input_path)) {
      const char* path = input_path->c_str();
      fd = fifo_into_itself(*input_path, output)
               ? platform::open_for_reading_at_once(path, origin, error)
               : platform::open_for_reading(path, origin, error);
    }
    if (fd < 0) refuse(message, Refusal::kInputNotOpened, error);
    // Read again through another name (</dev/stdin), the pipe standard input
    // already was goes on where the command line ended: what was read ahead
    // is its text. Anything else is read from its first byte.
    bool same_pipe =
        platform::identify(fd).kind == platform::FileIdentity::Kind::kPipe &&
        same_as_standard_input(fd);
    if (!connect(fd, {0}, error))
      refuse(message, Refusal::kInputNotOpened, error);
    if (!same_pipe) streams.input.discard();
  }
  if (output != nullptr) {
    const char* path = output->path.c_str();
    int fd = -1;
    if (usable_path(output->path)) {
      fd = output->append ? platform::open_for_appending(path, origin, error)
                          : platform::open_for_writing(path, origin, error);
    }
    if (fd < 0) refuse(message, Refusal::kOutputNotOpened, error);
    // A file read into itself would be emptied before it is read, or grow
    // for as long as the disk has room; a pipe written by its own reader
    // never ends. Each is refused before any of that.
    if (same_as_standard_input(fd)) refuse(message, Refusal::kOutputIsInput, 0);
    if (!output->append && !platform::empty_file(fd, error))
      refuse(message, Refusal::kOutputNotOpened, error);
    // Standard error first: when a redirection fails, the message still
    // reaches the standard output the program was started with.
    bool connected = output->with_error ? connect(fd, {2, 1}, error)
                                        : connect(fd, {1}, error);
    if (!connected) refuse(message, Refusal::kOutputNotOpened, error);
  }
}

// Hands over to the filter, with the words of the command line.
[[noreturn]] void hand_over(std::vector<std::string>& words) {
  std::vector<char*> arguments;
  static char no_program_name[] = "";
  arguments.push_back(no_program_name);
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  _main(static_cast<int>(arguments.size() - 1), arguments.data());
}

// `name` as the user gave it, in quotes, or the standard stream it stands
// for.
std::string shown_file(const std::optional<std::string>& name,
                       std::string_view stream) {
  return name ? "'" + *name + "'" : std::string(stream);
}

// quorvale IN [OUT]: the files connected as `<IN >OUT` would connect them,
// then the filter mode; a refusal is told on standard error, naming the
// file.
[[noreturn]] void run_on_files(const Invocation& files) {
  RefusalMessage message = [&](Refusal refusal, int error) {
    std::string text = "quorvale: ";
    if (refusal == Refusal::kOutputIsInput) {
      text += shown_file(files.output, "standard output") +
              " is the same file as " +
              shown_file(files.input, "standard input");
    } else {
      const std::optional<std::string>& name =
          refusal == Refusal::kInputNotOpened ? files.input : files.output;
      text += "cannot open " + shown_file(name, "") + ": " +
              platform::error_text(error);
    }
    text += kLineEnd;
    write_standard_error(text);
  };
  std::optional<OutputRedirection> output;
  if (files.output) output = OutputRedirection{*files.output};
  connect_streams(files.input ? &*files.input : nullptr,
                  output ? &*output : nullptr, platform::PathOrigin::kArgument,
                  message);
  // Standard output that the caller's shell connected to the input is
  // refused too: appended to, the file would grow for as long as the disk
  // has room.
  if (!output && same_as_standard_input(1))
    refuse(message, Refusal::kOutputIsInput, 0);
  if (files.threads) standard_streams().threads = *files.threads;
  run_filter_mode({files.input.value_or("-"),
                   shown_file(files.input, "standard input"),
                   shown_file(files.output, "standard output")});
}

// quorvale IN [OUT], and standard input that is a GEDCOM file: memory that
// runs out before the filter runs ends it as memory that runs out in it.
[[noreturn]] void run_filter_on(const Invocation& files) {
  try {
    run_on_files(files);
  } catch (const std::bad_alloc&) {
    end_filter_mode({FilterResult::Outcome::kOutOfMemory,
                     Status::out_of_memory()},
                    {});
  }
}

// How long a pipe may take to bring the start of its first line before the
// prompt is written: a script's command line or a file piped in comes at
// once, a person's typing does not.
constexpr int kFirstLineWait = 100;  // milliseconds

// Reads standard input ahead until its first line shows whether it is a
// GEDCOM line (what is read stays for the command line or the filter),
// waiting at most `milliseconds` for a pipe or a device, or as long as it
// takes when that is negative. kUndecided when the time ran out first.
FirstLine look_at_first_line(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  StandardStreams& streams = standard_streams();
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    std::size_t read = streams.input.unread().size();
    FirstLine kind =
        first_line_kind(streams.input.unread(), streams.input.source_done());
    if (kind != FirstLine::kUndecided) return kind;
    if (milliseconds >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - Clock::now())
                      .count();
      if (left <= 0 || !streams.env.input_ready(static_cast<int>(left)))
        return FirstLine::kUndecided;
    }
    // One read more: whatever the pipe holds now.
    streams.input.peek(read + 1);
  }
}

// Standard input as the filter mode reads it, as `quorvale -` does.
[[noreturn]] void filter_standard_input() {
  Invocation standard_streams_only;
  standard_streams_only.kind = Invocation::Kind::kFilter;
  run_filter_on(standard_streams_only);
}

// Writes `text` on standard output and ends the run: status 0, or 1 with
// the reason on standard error when it cannot be written.
[[noreturn]] void show_and_end(std::string_view text) {
  LineOutput& out = standard_streams().output;
  out.put_lines(text);
  Status written = out.flush() ? close_standard_output() : out.error();
  if (written.ok()) _exit_(0);
  write_standard_error("quorvale: write failed on standard output: " +
                       error_text(written) + std::string(kLineEnd));
  _exit_(1);
}

[[noreturn]] void tell_usage_error(const std::string& problem) {
  std::string text = "quorvale: " + problem;
  text += kLineEnd;
  text += "Try 'quorvale --help'.";
  text += kLineEnd;
  write_standard_error(text);
  _exit_(2);
}

// The prompt, the command line and the filter, as without arguments. A file
// or a pipe on standard input whose first line is a GEDCOM line is no
// command line, though: it is filtered as `quorvale -` filters it, so that
// no line of a file ever chooses which files are opened. Where that line
// comes only after the prompt was written, the prompt stands before the
// output.
[[noreturn]] void run_prompt() {
  FirstLine first = FirstLine::kOther;
  if (!platform::is_terminal(0)) {
    std::uint64_t left = 0;
    // A file is read at once. A stream that cannot be asked whether data
    // is on the way is waited for as long as its first line takes: that
    // line may be a file's, which must never be taken as a command line.
    bool wait_for_it = standard_streams().env.input_file(left) ||
                       !platform::input_can_be_waited_for(0);
    first = look_at_first_line(wait_for_it ? -1 : kFirstLineWait);
    if (first == FirstLine::kGedcom) filter_standard_input();
  }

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
  if (first == FirstLine::kUndecided &&
      look_at_first_line(-1) == FirstLine::kGedcom)
    filter_standard_input();

  // A command file saved by an editor may begin with a byte-order mark; it
  // is not part of what was typed.
  if (!platform::console_lines_in_unicode())
    standard_streams().input.take_byte_order_mark();
  std::string typed;
  read_line(typed);  // nothing read is an empty command line
  CommandLine command = tokenize(std::move(typed), [](std::string& line) {
    show("Continue command line: \n");
    return read_line(line);
  });

  _redirect(command.input_path ? &*command.input_path : nullptr,
            command.output ? &*command.output : nullptr);

  // Standard output that the caller's shell appended to the input file
  // itself (`quorvale <in.ged >>in.ged`, or `<in.ged` typed) would grow for
  // as long as the disk has room. It is refused as a typed one is; the
  // message goes to standard error, since standard output is that file.
  if (!command.output && same_as_standard_input(1)) {
    std::string message(kOutputIsInput.substr(0, kOutputIsInput.size() - 1));
    message += kLineEnd;
    message += kLineEnd;
    write_standard_error(message);
    _exit_(12);
  }

  // A failed prompt is no failure of the filter's output.
  standard_streams().output.clear_failure();

  hand_over(command.words);
}

// The file a file dropped onto the program goes to: beside it, named like
// it with ".out" before its extension ("Family Tree.ged" gives "Family
// Tree.out.ged"), or after a name without one.
std::string dropped_output(const std::string& input) {
  std::size_t name = input.find_last_of("\\/:");
  name = name == std::string::npos ? 0 : name + 1;
  std::size_t dot = input.rfind('.');
  if (dot == std::string::npos || dot <= name) return input + ".out";
  return input.substr(0, dot) + ".out" + input.substr(dot);
}

}  // namespace

void _redirect(const std::string* input_path, const OutputRedirection* output) {
  connect_streams(input_path, output, platform::PathOrigin::kTyped,
                  tell_at_prompt);
}

void run_shell(int argc, char** argv) {
  Invocation invocation = parse_arguments(platform::arguments(argc, argv));
  switch (invocation.kind) {
    case Invocation::Kind::kPrompt:
      run_prompt();
    case Invocation::Kind::kHelp:
      show_and_end(usage_text());
    case Invocation::Kind::kVersion:
      show_and_end(version_text());
    case Invocation::Kind::kFilter:
      // A file dropped onto the program starts it in a window of its own,
      // which cannot show the output for long: it goes to a file.
      if (invocation.input && !invocation.output &&
          platform::console_of_its_own()) {
        invocation.output = dropped_output(*invocation.input);
        tell_when_closing("Output written to " + *invocation.output +
                          std::string(kLineEnd));
      }
      run_filter_on(invocation);
    case Invocation::Kind::kUsageError:
      break;
  }
  tell_usage_error(invocation.message);
}

}  // namespace quorvale
