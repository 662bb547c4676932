// Windows side of the platform layer, on the C runtime's descriptor calls.
// Every descriptor is kept in binary mode and the program does its own text
// mode: input lines lose the carriage return before their line feed, the
// filter writes "\r\n" line ends itself (bytes go out exactly as given), and
// a Ctrl-Z that begins a line typed at the console ends the input as the
// console's text mode would.
// Names typed at the prompt or given as arguments and the current folder go
// through UTF-16, so that they mean the same whatever the console's and the
// system's code pages.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// clang-format off: shellapi.h needs windows.h first.
#include <shellapi.h>
// clang-format on

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quorvale::platform {
namespace {

// The code page the command line is typed in: the console's input code page
// when standard input is a console at start, else 0 (the bytes come from a
// file or a pipe).
unsigned typed_code_page = 0;

// Whether the program started in a console window of its own, with
// standard input and output on it (see console_of_its_own()).
bool own_console = false;

// A runtime call given a closed or bad descriptor then fails with its error
// code, as on other systems, instead of ending the process.
void let_call_fail(const wchar_t*, const wchar_t*, const wchar_t*, unsigned,
                   std::uintptr_t) {}

// The console `fd` leads to, or null when it leads to a file, a pipe, a
// device such as NUL, or nothing.
HANDLE console_of(int fd) {
  std::intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  if (handle == -1) return nullptr;
  HANDLE console = reinterpret_cast<HANDLE>(handle);
  return GetConsoleMode(console, &mode) != 0 ? console : nullptr;
}

// Before main runs: bad calls fail instead of ending the process, and the
// standard streams go binary. The runtime opens them in text mode, which
// would turn "\r\n" into "\n" on input, stop at any Ctrl-Z and add a second
// carriage return to ours on output. A stream that stays in text mode would
// change bytes without a word, so it is closed and fails like a missing one;
// a stream closed at start (EBADF) is left as it is.
struct StartUp {
  StartUp() {
    _set_invalid_parameter_handler(let_call_fail);
    if (console_of(0) != nullptr) typed_code_page = GetConsoleCP();
    // A window of its own has this process alone on its list; a Command
    // Prompt is on the list of the console it shares.
    DWORD processes[2];
    own_console = console_of(0) != nullptr && console_of(1) != nullptr &&
                  GetConsoleProcessList(processes, 2) == 1;
    for (int fd = 0; fd <= 2; ++fd) {
      if (_setmode(fd, _O_BINARY) == -1 && errno != EBADF) _close(fd);
    }
  }
};
const StartUp start_up;

// `path` in UTF-16: an argument is UTF-8; a path typed at the prompt is
// read in the console's code page when it was typed at a console, and from
// a file or a pipe as UTF-8 when it is valid UTF-8, else in the system's
// ANSI code page. Returns false when the bytes cannot be read so.
bool wide_name(const char* path, PathOrigin origin, std::wstring& name) {
  name.clear();
  std::size_t length = std::strlen(path);
  if (length == 0) return true;  // names nothing; the open fails
  if (length > INT_MAX) return false;
  int size = static_cast<int>(length);
  bool typed = origin == PathOrigin::kTyped;
  unsigned page = typed ? typed_code_page : 0;
  DWORD flags = 0;
  if (page == 0) {
    page = CP_UTF8;
    flags = MB_ERR_INVALID_CHARS;
  }
  int wide = MultiByteToWideChar(page, flags, path, size, nullptr, 0);
  if (wide == 0 && typed && typed_code_page == 0) {
    page = CP_ACP;
    flags = 0;
    wide = MultiByteToWideChar(page, flags, path, size, nullptr, 0);
  }
  if (wide == 0) return false;
  name.resize(static_cast<std::size_t>(wide));
  return MultiByteToWideChar(page, flags, path, size, name.data(), wide) ==
         wide;
}

// The runtime's error code for what the Windows error `code` says, so that
// a message gives the system's own reason: a full disk is "No space left on
// device", not the runtime's guess.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

// The longest name Windows opens in its usual form without the system's
// long-path setting (MAX_PATH less the terminator).
constexpr std::size_t kLongestUsualName = MAX_PATH - 1;

// `name` as it is opened: a name whose full form is longer than Windows
// opens in the usual form goes in the \\?\ form, which has no such limit
// (and in which Windows no longer resolves "." or "/", so it is made from
// the full form, where these are resolved).
std::wstring name_to_open(const std::wstring& name) {
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size <= kLongestUsualName + 1) return name;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return name;
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
    return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

enum class Access { kRead, kWrite, kAppend };

// Opens the file `path` names, as `access` says, creating it for writing
// when missing and never emptying it: -1 with the system's error code in
// `error` on failure. The handle is not inherited by other programs. A file
// opened for appending is written at its end by the system itself, on every
// write.
int open_path(const char* path, PathOrigin origin, Access access,
              int& error) {
  std::wstring name;
  if (!wide_name(path, origin, name)) {
    error = EILSEQ;
    return -1;
  }
  if (name.empty()) {
    error = ENOENT;
    return -1;
  }
  name = name_to_open(name);
  // Reading its attributes tells the file from others (identify()).
  DWORD rights = access == Access::kRead    ? GENERIC_READ
                 : access == Access::kWrite ? GENERIC_WRITE | FILE_READ_ATTRIBUTES
                                            : FILE_APPEND_DATA | SYNCHRONIZE |
                                                  FILE_READ_ATTRIBUTES |
                                                  FILE_WRITE_ATTRIBUTES;
  HANDLE handle = CreateFileW(
      name.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      access == Access::kRead ? OPEN_EXISTING : OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    error = errno_of(code);
    // Windows refuses to open a folder as a file with "access denied": it
    // is named a folder, as on other systems.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      error = EISDIR;
    return -1;
  }
  int flags = _O_BINARY | (access == Access::kRead     ? _O_RDONLY
                           : access == Access::kAppend ? _O_APPEND
                                                       : 0);
  int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags);
  if (fd < 0) {
    error = errno;
    CloseHandle(handle);
  }
  return fd;
}

// The UTF-16 text `wide` (`size` units) in UTF-8; the empty text when it
// cannot be converted.
std::string utf8_of(const wchar_t* wide, std::size_t size) {
  if (size == 0 || size > INT_MAX) return std::string();
  int units = static_cast<int>(size);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr,
                                  nullptr);
  if (bytes <= 0) return std::string();
  std::string text(static_cast<std::size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide, units, text.data(), bytes, nullptr,
                          nullptr) != bytes)
    return std::string();
  return text;
}

// The UTF-8 text `text` in UTF-16 (a byte that is no UTF-8 shows as U+FFFD).
std::wstring utf16_of(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return std::wstring();
  int bytes = static_cast<int>(text.size());
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, wide.data(), units) !=
      units)
    return std::wstring();
  return wide;
}

// Where console input stands: whether the next byte begins a line, and
// whether a Ctrl-Z line was found behind bytes already handed out, so that
// the next read ends the input.
struct ConsoleInput {
  bool at_line_start = true;
  bool end_pending = false;
};
ConsoleInput console_input;

// The count of the `size` bytes read from the console at `buffer` that come
// before a line beginning with Ctrl-Z; the rest of the block, that line
// included, is dropped. A Ctrl-Z inside a line is an ordinary byte.
long before_console_end(const char* buffer, long size) {
  const char* end = buffer + size;
  const char* at = buffer;
  while ((at = static_cast<const char*>(std::memchr(
              at, '\x1a', static_cast<std::size_t>(end - at)))) != nullptr) {
    if (at == buffer ? console_input.at_line_start : at[-1] == '\n') {
      console_input.at_line_start = true;
      console_input.end_pending = at != buffer;
      return static_cast<long>(at - buffer);
    }
    ++at;
  }
  console_input.at_line_start = end[-1] == '\n';
  return size;
}

}  // namespace

long read_some(int fd, char* buffer, std::size_t capacity, int& error) {
  bool console = console_of(fd) != nullptr;
  if (console && console_input.end_pending) {
    console_input.end_pending = false;
    return 0;
  }
  unsigned int chunk =
      capacity > INT_MAX ? INT_MAX : static_cast<unsigned>(capacity);
  for (;;) {
    int n = _read(fd, buffer, chunk);
    if (n > 0 && console) return before_console_end(buffer, n);
    if (n >= 0) {
      if (console) console_input.at_line_start = true;
      return n;
    }
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool regular_file(int fd, std::uint64_t& size, std::uint64_t& position) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  LARGE_INTEGER length;
  LARGE_INTEGER at;
  LARGE_INTEGER here;
  here.QuadPart = 0;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileSizeEx(handle, &length) == 0 ||
      SetFilePointerEx(handle, here, &at, FILE_CURRENT) == 0 ||
      length.QuadPart < 0 || at.QuadPart < 0)
    return false;
  size = static_cast<std::uint64_t>(length.QuadPart);
  position = static_cast<std::uint64_t>(at.QuadPart);
  return true;
}

void widen_pipe(int, std::size_t) {}

bool is_terminal(int fd) { return console_of(fd) != nullptr; }

bool wait_for_input(int fd, int milliseconds) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return true;  // the read fails at once
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return true;
    case FILE_TYPE_PIPE: {
      // A pipe cannot be waited on for data; it is asked again and again,
      // a millisecond apart, until data comes or the time runs out.
      ULONGLONG deadline =
          GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
      for (;;) {
        DWORD waiting = 0;
        if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) == 0)
          // Once the writer has gone, the read ends the input at once. A
          // pipe that cannot be asked may make the read wait.
          return GetLastError() == ERROR_BROKEN_PIPE;
        if (waiting > 0) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
      }
    }
    default:
      // A console waits for the user's line, a device may wait too.
      return false;
  }
}

bool input_can_be_waited_for(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE)
    return true;
  DWORD waiting = 0;
  return PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) != 0 ||
         GetLastError() == ERROR_BROKEN_PIPE;
}

namespace {

// How many processors' time a job object the process runs in allows, or 0
// when it sets no hard limit. Its rate is in hundredths of a percent of all
// the machine's processors.
unsigned processors_the_job_allows() {
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate;
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation,
                                &rate, sizeof rate, nullptr) == 0 ||
      (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) == 0)
    return 0;
  // A limit of a least and a most rate keeps the most in the high half.
  constexpr DWORD kMinMaxRate = 0x10;
  DWORD most = (rate.ControlFlags & kMinMaxRate) != 0 ? rate.CpuRate >> 16
               : (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP) != 0
                   ? rate.CpuRate
                   : 0;
  if (most == 0) return 0;
  DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  std::uint64_t allowed =
      (static_cast<std::uint64_t>(most) * all + 9999) / 10000;
  return allowed == 0 ? 1 : static_cast<unsigned>(allowed);
}

}  // namespace

unsigned usable_processors() {
  // The processors the process may run on (in its processor group), as a
  // job object or the one who started it may have narrowed them.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
    count = static_cast<unsigned>(__builtin_popcountll(process));
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = info.dwNumberOfProcessors;
  }
  unsigned allowed = processors_the_job_allows();
  if (allowed != 0 && allowed < count) count = allowed;
  return count > 0 ? count : 1;
}

// Windows allocates an output file's room as it is written.
bool reserve_room(int, std::uint64_t) { return false; }
bool reserve_more_room(int, std::uint64_t, std::uint64_t) { return false; }
void release_unused_room(int) {}

// Nothing to prepare: a thread's stack is the program's default, and the
// runtime's heap is shared by all threads.
void prepare_threads(std::size_t) {}

bool write_all(int fd, const char* data, std::size_t size, int& error) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return false;
  }
  // Older consoles refuse a call of more than 64 KiB.
  std::size_t most = console_of(fd) != nullptr ? std::size_t{16} << 10
                                               : std::size_t{1} << 30;
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size > most ? most : size);
    DWORD written = 0;
    if (WriteFile(handle, data, chunk, &written, nullptr) == 0) {
      error = errno_of(GetLastError());
      return false;
    }
    if (written == 0) {  // a full disk may take nothing without saying why
      error = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 1; i < count; ++i)
      words.push_back(utf8_of(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return words;
  }
  // Without the Unicode command line, the runtime's own reading of it.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i)
    words.emplace_back(argv[i]);
  return words;
}

bool write_all_pieces(int fd, const std::string_view* pieces,
                      std::size_t count, int& error) {
  for (std::size_t i = 0; i < count; ++i)
    if (!write_all(fd, pieces[i].data(), pieces[i].size(), error)) return false;
  return true;
}

int open_for_reading(const char* path, PathOrigin origin, int& error) {
  int fd = open_path(path, origin, Access::kRead, error);
  if (fd < 0) return -1;
  struct _stat64 info;
  bool known = _fstat64(fd, &info) == 0;
  if (!known || (info.st_mode & _S_IFMT) == _S_IFDIR) {
    error = known ? EISDIR : errno;
    _close(fd);
    return -1;
  }
  return fd;
}

int open_for_reading_at_once(const char* path, PathOrigin origin, int& error) {
  return open_for_reading(path, origin, error);
}

int open_for_appending(const char* path, PathOrigin origin, int& error) {
  return open_path(path, origin, Access::kAppend, error);
}

int open_for_writing(const char* path, PathOrigin origin, int& error) {
  return open_path(path, origin, Access::kWrite, error);
}

bool duplicate_onto(int fd, int target, int& error) {
  if (_dup2(fd, target) == 0) return true;
  error = errno;
  return false;
}

void close_descriptor(int fd) { _close(fd); }

bool close_checked(int fd, int& error) {
  if (_close(fd) == 0) return true;
  error = errno;
  return false;
}

std::string current_directory() {
  // Given no buffer, the runtime allocates one of the size the name needs.
  wchar_t* wide = _wgetcwd(nullptr, 0);
  if (wide == nullptr) return std::string();
  std::string text = utf8_of(wide, std::wcslen(wide));
  std::free(wide);
  return text;
}

std::size_t shown_length(std::string_view directory) {
  // Every character but the first byte of each is a continuation byte.
  std::size_t characters = 0;
  for (char c : directory) characters += (c & 0xC0) != 0x80;
  return characters;
}

bool write_prompt(std::string_view text, int& error) {
  return write_message(1, text, error);
}

bool write_message(int fd, std::string_view text, int& error) {
  HANDLE console = console_of(fd);
  if (console == nullptr) return write_all(fd, text.data(), text.size(), error);
  std::wstring wide = utf16_of(text);
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    // Older consoles refuse a call of more than 64 KiB.
    DWORD chunk = left > 0x4000 ? 0x4000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (WriteConsoleW(console, at, chunk, &written, nullptr) == 0 ||
        written == 0) {
      error = EIO;
      return false;
    }
    at += written;
    left -= written;
  }
  return true;
}

bool console_lines_in_unicode() { return console_of(0) != nullptr; }

bool read_console_line(std::string& line) {
  line.clear();
  HANDLE console = console_of(0);
  if (console == nullptr) return false;
  std::wstring wide;
  wchar_t buffer[512];
  // The console hands over at most a line a call, a long one in pieces.
  while (wide.empty() || wide.back() != L'\n') {
    DWORD got = 0;
    if (ReadConsoleW(console, buffer, 512, &got, nullptr) == 0 || got == 0)
      break;
    wide.append(buffer, got);
  }
  if (wide.empty()) return false;
  if (wide.front() == L'\x1a') {
    // Ctrl-Z: the line and the input end here.
    console_input.end_pending = true;
    return true;
  }
  std::size_t end = wide.size();
  if (end > 0 && wide[end - 1] == L'\n') --end;
  if (end > 0 && wide[end - 1] == L'\r') --end;
  line = utf8_of(wide.data(), end);
  // The names in it are UTF-8 from now on.
  typed_code_page = CP_UTF8;
  return true;
}

bool console_of_its_own() { return own_console; }

void show_and_wait_for_enter(std::string_view text) {
  if (!own_console) return;
  // The console itself, wherever the standard streams lead by now.
  HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (output != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
    std::wstring wide = utf16_of(text);
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()),
                  &written, nullptr);
    // Keys pressed before the question do not answer it.
    FlushConsoleInputBuffer(input);
    wchar_t buffer[64];
    DWORD got = 0;
    while (ReadConsoleW(input, buffer, 64, &got, nullptr) != 0 && got > 0 &&
           buffer[got - 1] != L'\n') {
    }
  }
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
}

std::string error_text(int error) { return std::strerror(error); }

void end_process(int status) { std::_Exit(status); }

// Files on disk are told apart by their volume's serial number and their
// index on it (the runtime's st_ino is always 0 here). A pipe cannot be told
// from another one, so pipes count as kOther, like consoles and devices.
FileIdentity identify(int fd) {
  FileIdentity identity;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileInformationByHandle(handle, &info) == 0)
    return identity;
  identity.kind = FileIdentity::Kind::kRegular;
  identity.device = info.dwVolumeSerialNumber;
  identity.index =
      (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
      info.nFileIndexLow;
  return identity;
}

FileIdentity identify_path(const char*) { return FileIdentity(); }

bool empty_file(int fd, int& error) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return false;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  // A file that is empty already is left alone: under Wine, cutting a file
  // makes some Linux file systems (ext4) write all that follows back to the
  // disk when it is closed, the program waiting for it.
  LARGE_INTEGER size;
  if (GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0) return true;
  error = _chsize_s(fd, 0);
  return error == 0;
}

}  // namespace quorvale::platform
