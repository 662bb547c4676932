// One end-to-end case as read from a .case file: the typed command line, the
// rest of standard input, the files made before the run and what the run must
// leave behind. The format is described in cases/README.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::e2e {

struct FileBytes {
  std::string path;  // relative to the case's folder
  std::string bytes;
};

struct CaseFile {
  std::string description;  // the leading # lines, without the #
  std::string command;      // as typed, line end included unless noeol
  std::string stdin_rest;   // what follows the command line on stdin
  std::vector<FileBytes> files;
  // Expected results; an absent stdout or stderr is not checked. The
  // status is 0 unless the case says otherwise. $DIR is still in them.
  std::optional<std::string> expect_stdout;
  std::optional<std::string> expect_stderr;
  int expect_status = 0;
  std::vector<FileBytes> expect_files;
  std::vector<std::string> expect_no_files;
};

// Parses the text of a case file into `out`. Returns false with a reason
// naming the line in `error` when the text breaks the format (an unknown
// section, a bad flag or escape, a missing command, no final line feed).
bool parse_case(std::string_view text, CaseFile& out, std::string& error);

// Replaces the escapes \r \n \t \\ and \xHH in `text`. Returns false with a
// reason in `error` on any other backslash sequence.
bool unescape(std::string_view text, std::string& out, std::string& error);

}  // namespace quorvale::e2e
