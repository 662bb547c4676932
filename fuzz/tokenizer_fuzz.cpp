// Fuzzes the command-line tokenizer. The input is used twice: split at line
// feeds into a first line and continuation lines, as typed; and read as a
// recipe for a command line of known tokens, which is written out with
// blanks, quotes and continuations and must be split back into exactly those
// tokens. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tokenizer.h"

namespace {

using quorvale::CommandLine;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

struct Typed {
  std::vector<std::string> lines;  // the first line, then continuations
  std::size_t read = 1;            // lines handed out so far
};

CommandLine tokenize_typed(Typed& typed) {
  return quorvale::tokenize(typed.lines[0], [&typed](std::string& line) {
    if (typed.read == typed.lines.size()) return false;
    line = typed.lines[typed.read++];
    return true;
  });
}

bool inside_some_line(const std::string& token, const Typed& typed) {
  for (std::size_t i = 0; i < typed.read; ++i)
    if (typed.lines[i].find(token) != std::string::npos) return true;
  return false;
}

bool has_blank(std::string_view text) {
  return text.find_first_of(" \t") != std::string_view::npos;
}

// Arbitrary bytes as typed lines: no token joins two lines, paths hold no
// blank, and a continuation is read only after a line ending in a lone
// backslash.
void check_typed(std::string_view bytes) {
  Typed typed;
  typed.lines.emplace_back();
  for (char c : bytes) {
    if (c == '\n') {
      typed.lines.emplace_back();
    } else {
      typed.lines.back() += c;
    }
  }
  CommandLine command = tokenize_typed(typed);
  for (const std::string& word : command.words)
    check(inside_some_line(word, typed), "a word is part of one line");
  if (command.input_path) {
    check(inside_some_line("<" + *command.input_path, typed),
          "the input path is part of one line");
    check(!has_blank(*command.input_path), "no blank in the input path");
  }
  if (command.output_spec) {
    check(inside_some_line(">" + *command.output_spec, typed),
          "the output specification is part of one line");
    check(!has_blank(*command.output_spec), "no blank in the output spec");
  }
  for (std::size_t i = 0; i + 1 < typed.read; ++i) {
    const std::string& line = typed.lines[i];
    check(!line.empty() && line.back() == '\\' &&
              (line.size() == 1 || line[line.size() - 2] == ' ' ||
               line[line.size() - 2] == '\t' || line[line.size() - 2] == '\'' ||
               line[line.size() - 2] == '"'),
          "a continuation follows a lone backslash");
  }
}

// Reads the recipe: each byte picks a token kind, the following bytes give
// its text up to a byte of 0x80 or more, which also chooses the blanks
// after it.
void check_recipe(std::string_view bytes) {
  Typed typed;
  typed.lines.emplace_back();
  std::vector<std::string> words;
  std::optional<std::string> input_path, output_spec;
  std::size_t at = 0;
  auto text_until_mark = [&](auto allowed) {
    std::string text;
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
      char c = bytes[at++];
      if (allowed(c)) text += c;
    }
    unsigned mark =
        at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : 0;
    return std::pair(text, mark);
  };
  auto not_blank = [](char c) { return c != ' ' && c != '\t' && c != '\n'; };
  auto blanks = [&](unsigned mark, bool at_least_one) {
    std::size_t n = (mark & 3) + (at_least_one ? 1 : 0);
    for (std::size_t i = 0; i < n; ++i)
      typed.lines.back() += (mark & 4) ? '\t' : ' ';
  };
  while (at < bytes.size()) {
    unsigned kind = static_cast<unsigned char>(bytes[at++]) % 6;
    std::string& line = typed.lines.back();
    if (kind == 0) {
      auto [text, mark] = text_until_mark(not_blank);
      if (text.empty() ||
          std::string_view("<>'\"\\").find(text[0]) != std::string_view::npos)
        text.insert(0, "w");
      line += text;
      words.push_back(text);
      blanks(mark, true);
    } else if (kind == 1 || kind == 2) {
      char quote = kind == 1 ? '\'' : '"';
      auto [text, mark] =
          text_until_mark([quote](char c) { return c != quote && c != '\n'; });
      line += quote + text + quote;
      words.push_back(text);
      blanks(mark, false);  // a token may follow a closing quote directly
    } else if (kind == 3 || kind == 4) {
      auto [text, mark] = text_until_mark(not_blank);
      line += (kind == 3 ? '<' : '>') + text;
      (kind == 3 ? input_path : output_spec) = text;
      blanks(mark, true);
    } else {
      line += '\\';
      typed.lines.emplace_back();
    }
  }
  // An empty continuation line ends the command line; it is the last here.
  CommandLine command = tokenize_typed(typed);
  check(typed.read == typed.lines.size(), "every continuation line is read");
  check(command.words == words, "the words come back");
  check(command.input_path == input_path, "the input path comes back");
  check(command.output_spec == output_spec, "the output spec comes back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_typed(bytes);
  check_recipe(bytes);
  return 0;
}
