// The few operating-system services Quorvale needs: descriptor I/O, opening
// redirection files, the current directory and process exit. One file per
// platform implements this header; nothing else in the program touches the OS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::platform {

// Reads up to `capacity` bytes from `fd` into `buffer`, retrying on
// interruption. Returns the count read, 0 at end of input, or -1 with the
// system's error code in `error`.
long read_some(int fd, char* buffer, std::size_t capacity, int& error);

// True when `fd` leads to a regular file: its size and the position reading
// has reached go to `size` and `position`. False for a terminal, a pipe, a
// device.
bool regular_file(int fd, std::uint64_t& size, std::uint64_t& position);

// Asks for a buffer of `size` bytes in the pipe `fd` leads to, where the
// system lets a pipe's buffer be changed; nothing happens elsewhere or when
// it is refused.
void widen_pipe(int fd, std::size_t size);

// True when `fd` leads to a terminal (a console).
bool is_terminal(int fd);

// Waits at most `milliseconds` (0: not at all) until a read of `fd` would
// not wait: data has come, or the input has ended or failed. Returns true
// then, false when the time ran out first. A regular file is always ready.
// At a Windows console or device it is false at once: whether a whole line
// waits there cannot be told, so a read may wait.
bool wait_for_input(int fd, int milliseconds);

// False when `fd` is a stream that wait_for_input() cannot ask at all, so
// that its answer says nothing of what is on the way: a Unix pipe handed to
// a Windows program under Wine. True for everything else.
bool input_can_be_waited_for(int fd);

// How many processors this process may run on (at least 1).
unsigned usable_processors();

// When `fd` leads to a fresh output file (a regular file, empty, not open
// for appending), asks the file system for room for its first `size` bytes
// without changing its size, so that the writes that follow find their
// room allocated in one piece. Returns true when the room was given; false
// for any other file, or where the system has no such call or refuses.
// Until release_unused_room(), a signal that ends the process (Ctrl-C, a
// kill, a hang-up) gives the room beyond what was written back first.
bool reserve_room(int fd, std::uint64_t size);

// Asks for `size` bytes more room after the first `from` bytes of the file
// reserve_room() gave room to, as it does. Returns false where it cannot.
bool reserve_more_room(int fd, std::uint64_t from, std::uint64_t size);

// Gives back the room of the regular file `fd` leads to that lies beyond
// its end (what reserve_room() gave and the writes did not fill); the file
// keeps its size and bytes.
void release_unused_room(int fd);

// Prepares the process for threads that allocate little once they run: the
// threads started from now on get stacks of `stack_size` bytes, and all
// threads allocate from one shared heap, where the system would otherwise
// reserve a heap of address space for each thread (glibc: 64 MiB each, which
// a limit on the address space soon refuses). Under a limit on the memory
// the process may map, large blocks (a thread's buffers, a buffer grown for
// a long line) are mapped each on its own, so that one given back is free
// for any size at once, not a hole in the heap that only a block as small
// fits. Nothing happens where the system has no such settings.
void prepare_threads(std::size_t stack_size);

// Writes `size` bytes at `data` to `fd` as they are, going on after short
// writes and interruptions. Returns false with the system's error code in
// `error` when a write is refused.
bool write_all(int fd, const char* data, std::size_t size, int& error);

// Writes the `count` pieces at `pieces` to `fd` one after the other, as
// write_all() would their bytes joined, in as few system calls as the
// system allows (writev on POSIX). Results as write_all().
bool write_all_pieces(int fd, const std::string_view* pieces,
                      std::size_t count, int& error);

// The process's arguments after the program's name, `argc` and `argv` as
// main() was given them: their bytes on POSIX; on Windows read from the
// process's UTF-16 command line, whatever the code pages, and held in UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// Where a path handed to the open calls comes from. POSIX names files by
// its bytes either way. Windows opens the file by its Unicode name: a typed
// path is read in the code page it was typed in (the console's input code
// page at a console; from a file or a pipe, UTF-8 when it is valid UTF-8,
// else the ANSI code page), an argument is UTF-8, as arguments() gives it.
enum class PathOrigin { kTyped, kArgument };

// Opens `path` for reading. A directory is refused. Returns the descriptor, or
// -1 with the system's error code in `error`.
int open_for_reading(const char* path, PathOrigin origin, int& error);

// Opens `path` for reading as open_for_reading() does, except that a FIFO
// opens at once instead of waiting for a writer (reading it then finds the
// end of input while it has none). Windows has no FIFOs: as
// open_for_reading().
int open_for_reading_at_once(const char* path, PathOrigin origin, int& error);

// Opens `path` for writing at its end, creating it when missing (an ordinary
// file, permissions as the user's defaults allow). Returns -1 with the
// system's error code in `error` on failure.
int open_for_appending(const char* path, PathOrigin origin, int& error);

// Opens `path` for writing from its start, creating it when missing (as
// open_for_appending does) but never emptying it: see empty_file(). Returns
// -1 with the system's error code in `error` on failure.
int open_for_writing(const char* path, PathOrigin origin, int& error);

// Makes descriptor `target` refer to the file of `fd`. Returns false with
// the system's error code in `error` on failure.
bool duplicate_onto(int fd, int target, int& error);

void close_descriptor(int fd);

// Closes `fd`. Returns false with the system's error code in `error` when the
// system reports a failure, such as data that could not be written.
bool close_checked(int fd, int& error);

// Which file a descriptor refers to, as far as telling two open files apart
// needs. Two regular files, or two pipes, with equal device and index are
// one; terminals and devices are kOther and never compared.
struct FileIdentity {
  enum class Kind { kRegular, kPipe, kOther };
  Kind kind = Kind::kOther;
  unsigned long long device = 0;
  unsigned long long index = 0;
};

// The identity of what `fd` refers to; kOther when the system cannot tell.
FileIdentity identify(int fd);

// The identity of the file `path` names, links followed, without opening it
// (an open of a FIFO waits for its other end); kOther when nothing is there
// or the system cannot tell. Windows names no pipes by path: always kOther.
FileIdentity identify_path(const char* path);

// Empties the regular file open on `fd`; any other kind of file (a device,
// a pipe) is left as it is. Returns false with the system's error code in
// `error` when the system refuses.
bool empty_file(int fd, int& error);

// The current directory as the user reads it, or the empty text when the
// system cannot tell: the bytes the system gives on POSIX, the Unicode name
// in UTF-8 on Windows.
std::string current_directory();

// How many characters the user sees in `directory`, a current_directory()
// text: its bytes on POSIX, its Unicode characters on Windows.
std::size_t shown_length(std::string_view directory);

// Writes the prompt `text` (ASCII around a current_directory() text) on
// standard output at once. A Windows console is handed it as Unicode text,
// so that the folder reads right whatever the console's code page; a file or
// a pipe gets the bytes. Returns false with the system's error code in
// `error` when the write is refused.
bool write_prompt(std::string_view text, int& error);

// Writes the message `text` (UTF-8: names given as arguments may be in it)
// on `fd` at once, handed to a Windows console as Unicode text as the
// prompt is; a file or a pipe gets the bytes. Returns false with the
// system's error code in `error` when the write is refused.
bool write_message(int fd, std::string_view text, int& error);

// True when standard input is a console that hands typed lines over as
// Unicode text (Windows): the command line is then read with
// read_console_line(), so that names in any letters arrive whole, not in
// the console's code page. False on POSIX, where a terminal gives bytes.
bool console_lines_in_unicode();

// Reads one line typed at the console standard input is, as
// console_lines_in_unicode() says, into `line` in UTF-8, its line end
// dropped; what is typed after it is read as bytes, as ever. A line that
// begins with Ctrl-Z is an empty line and ends the input, as at the
// console's prompt. Returns false, `line` empty, at the end of the input or
// when the read fails.
bool read_console_line(std::string& line);

// True when the program has a console window of its own, made for it alone
// (started by a double-click or by a file dropped onto it, not from a
// Command Prompt), with standard input and output on it as it started.
// Such a window closes as the program ends. Always false on POSIX.
bool console_of_its_own();

// On a console of its own (console_of_its_own()), shows `text` (UTF-8) on
// it, whatever the standard streams were redirected to, and waits until
// Enter is pressed there; nothing happens elsewhere.
void show_and_wait_for_enter(std::string_view text);

// The system's description of an error code.
std::string error_text(int error);

// Ends the process at once with `status`; buffered output must be flushed by
// the caller first.
[[noreturn]] void end_process(int status);

}  // namespace quorvale::platform
