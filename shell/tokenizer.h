// Splits the typed command line into words and redirections. Only spaces and
// tabs separate tokens; <, >, quotes and a final backslash are special only as
// the first character of a token (a quote also directly after a redirection
// sign), and there is no escape character.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

// An output redirection: >path, >>path, >&path or >>&path.
struct OutputRedirection {
  std::string path;
  bool append = false;      // >>: written at the end, never emptied
  bool with_error = false;  // &: standard error goes there too
};

struct CommandLine {
  std::vector<std::string> words;           // in the order typed
  std::optional<std::string> input_path;    // the last <path, without the <
  std::optional<OutputRedirection> output;  // the last output redirection
};

// Asked for a continuation line when a token is a backslash that ends the
// line. Returns false when there is none (end of input), which ends the
// command line.
using ContinuationReader = std::function<bool(std::string& line)>;

// Tokenizes `line`, reading continuation lines through `continuation`. A
// continuation line stands in place of the backslash; the text before it and
// after it never join into one token. An empty continuation line ends the
// command line. A path runs to the next space or tab, or, when a quote
// follows the redirection sign, to the same quote (or the end of the line).
// A sign followed by blanks takes the next word as its path, quoted or not;
// with no word after it, or another redirection, its path is empty.
CommandLine tokenize(std::string line, const ContinuationReader& continuation);

}  // namespace quorvale
