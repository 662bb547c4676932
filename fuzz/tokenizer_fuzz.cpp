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
using quorvale::OutputRedirection;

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

// The redirection signs as typed: "<", or ">" ">>" ">&" ">>&".
std::string output_signs(const OutputRedirection& output) {
  return std::string(output.append ? ">>" : ">") +
         (output.with_error ? "&" : "");
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The command line as the tokenizer reads it: each continuation line in
// place of the backslash that asked for it.
std::string joined(const Typed& typed) {
  std::string text = typed.lines[0];
  for (std::size_t i = 1; i < typed.read; ++i) {
    text.pop_back();
    text += typed.lines[i];
  }
  return text;
}

// A path is typed after its signs, directly or after blanks, quoted or
// not, and within one line; only a quoted one may hold a blank.
void check_path(const std::string& signs, const std::string& path,
                const Typed& typed) {
  check(inside_some_line(path, typed), "a path is part of one line");
  std::string text = joined(typed);
  bool quoted = false, plain = false;
  for (std::size_t at = text.find(signs); at != std::string::npos;
       at = text.find(signs, at + 1)) {
    std::size_t start = at + signs.size();
    while (start < text.size() && is_blank(text[start])) ++start;
    quoted = quoted || (start < text.size() &&
                        (text[start] == '"' || text[start] == '\'') &&
                        text.compare(start + 1, path.size(), path) == 0);
    plain = plain || text.compare(start, path.size(), path) == 0;
  }
  check(quoted || plain, "a path is typed after its signs");
  check(quoted || !has_blank(path), "no blank in an unquoted path");
}

// Arbitrary bytes as typed lines: no token joins two lines, only quoted
// paths hold blanks, and a continuation is read only after a line ending in
// a lone backslash.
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
  if (command.input_path) check_path("<", *command.input_path, typed);
  if (command.output)
    check_path(output_signs(*command.output), command.output->path, typed);
  for (std::size_t i = 0; i + 1 < typed.read; ++i) {
    const std::string& line = typed.lines[i];
    check(!line.empty() && line.back() == '\\' &&
              (line.size() == 1 || line[line.size() - 2] == ' ' ||
               line[line.size() - 2] == '\t' || line[line.size() - 2] == '\'' ||
               line[line.size() - 2] == '"'),
          "a continuation follows a lone backslash");
  }
}

// The byte that will end the text starting at `at` (0 when none does).
unsigned mark_ahead(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80)
    ++at;
  return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

// Reads the recipe: each byte picks a token kind, the following bytes give
// its text up to a byte of 0x80 or more, which also chooses the blanks
// after it and, for a path, its quote and the output's signs.
void check_recipe(std::string_view bytes) {
  Typed typed;
  typed.lines.emplace_back();
  std::vector<std::string> words;
  std::optional<std::string> input_path;
  std::optional<OutputRedirection> output;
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
  auto plain_start = [](std::string& text, std::string_view special) {
    if (text.empty() || special.find(text[0]) != std::string_view::npos)
      text = "w" + text;
  };
  while (at < bytes.size()) {
    unsigned kind = static_cast<unsigned char>(bytes[at++]) % 8;
    std::string& line = typed.lines.back();
    if (kind == 0) {
      auto [text, mark] = text_until_mark(not_blank);
      plain_start(text, "<>'\"\\");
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
    } else if (kind == 3 || kind == 4 || kind == 6 || kind == 7) {
      // The mark's bit 3 quotes the path (bit 4 picks the quote); bits 5 and
      // 6 make an output >> and >&. Kinds 6 and 7 put blanks between the
      // signs and the path, which then must not look like a redirection.
      bool output_kind = kind == 4 || kind == 7;
      bool spaced = kind >= 6;
      std::string signs = "<";
      OutputRedirection made;
      if (output_kind) {
        made.append = (mark_ahead(bytes, at) & 0x20) != 0;
        made.with_error = (mark_ahead(bytes, at) & 0x40) != 0;
        signs = output_signs(made);
      }
      bool quoted = (mark_ahead(bytes, at) & 0x08) != 0;
      char quote = (mark_ahead(bytes, at) & 0x10) != 0 ? '"' : '\'';
      auto inside_quotes = [quote](char c) { return c != quote && c != '\n'; };
      auto [text, mark] =
          quoted ? text_until_mark(inside_quotes) : text_until_mark(not_blank);
      line += signs;
      if (spaced) blanks(mark, true);
      if (quoted) {
        line += quote + text + quote;
      } else {
        // A plain path must not begin with what would be read as a sign, a
        // quote or, after blanks, another redirection or a continuation.
        plain_start(text, spaced          ? "<>'\"\\"
                          : output_kind ? ">&'\""
                                        : "'\"");
        line += text;
      }
      if (!output_kind) {
        input_path = text;
      } else {
        made.path = text;
        output = made;
      }
      blanks(mark, !quoted);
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
  check(command.output.has_value() == output.has_value() &&
            (!output || (command.output->path == output->path &&
                         command.output->append == output->append &&
                         command.output->with_error == output->with_error)),
        "the output redirection comes back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_typed(bytes);
  check_recipe(bytes);
  return 0;
}
