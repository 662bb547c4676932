// Splits the typed command line into words and redirections. Only spaces and
// tabs separate tokens; <, >, quotes and a final backslash are special only as
// the first character of a token, and there is no escape character.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

struct CommandLine {
  std::vector<std::string> words;          // in the order typed
  std::optional<std::string> input_path;   // the last <path, without the <
  std::optional<std::string> output_spec;  // the last >token, without the first >
};

// Asked for a continuation line when a token is a backslash that ends the
// line. Returns false when there is none (end of input), which ends the
// command line.
using ContinuationReader = std::function<bool(std::string& line)>;

// Tokenizes `line`, reading continuation lines through `continuation`. A
// continuation line stands in place of the backslash; the text before it and
// after it never join into one token. An empty continuation line ends the
// command line.
CommandLine tokenize(std::string line, const ContinuationReader& continuation);

}  // namespace quorvale
