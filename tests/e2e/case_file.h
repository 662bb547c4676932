// One end-to-end case as read from a .case file: the typed command line, the
// rest of standard input, the files made before the run and what the run must
// leave behind. The format is described in cases/README.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::e2e {

enum class FileEncoding { kAsWritten, kUtf16LittleEndian, kUtf16BigEndian };

struct FileBytes {
  std::string path;  // relative to the case's folder
  std::string bytes;
  // kUtf16...: `bytes` is UTF-8 text, to be turned into UTF-16 code units
  // (after any change of line ends) before it is written or compared.
  FileEncoding encoding = FileEncoding::kAsWritten;
  // Expected files: the line end of the input the filter read, which its
  // lines (each "\n" of `bytes`) take where the platform keeps it.
  std::string line_end = "\n";
};

struct CaseFile {
  std::string description;  // the leading # lines, without the #
  std::string command;      // as typed, line end included unless noeol
  std::string stdin_rest;   // what follows the command line on stdin
  std::vector<FileBytes> files;
  // Expected results; an absent stdout or stderr is not checked. The
  // status is 0 unless the case says otherwise. $DIR is still in them.
  std::optional<std::string> expect_stdout;
  std::string expect_stdout_line_end = "\n";  // as FileBytes::line_end
  std::optional<std::string> expect_stderr;
  int expect_status = 0;
  std::vector<FileBytes> expect_files;
  std::vector<std::string> expect_no_files;
};

// Parses the text of a case file into `out`. Returns false with a reason
// naming the line in `error` when the text breaks the format (an unknown
// section, a bad flag or escape, a missing command, no final line feed).
bool parse_case(std::string_view text, CaseFile& out, std::string& error);

// `text` in `encoding`: UTF-8 text as UTF-16 units in either byte order (a
// character beyond U+FFFF as a surrogate pair; a three-byte sequence of a
// surrogate as that lone unit). Returns false with a reason in `error` for
// bytes that are no such text.
bool encode_file(std::string_view text, FileEncoding encoding, std::string& out,
                 std::string& error);

// Replaces the escapes \r \n \t \\ and \xHH in `text`. Returns false with a
// reason in `error` on any other backslash sequence.
bool unescape(std::string_view text, std::string& out, std::string& error);

}  // namespace quorvale::e2e
