#include "shell/tokenizer.h"

#include <string_view>

namespace quorvale {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_quote(char c) { return c == '"' || c == '\''; }

// The text from `start` to just before `end`; `at` moves past the character
// that ended it (a blank or a closing quote), if any.
std::string take(const std::string& text, std::size_t start, std::size_t end,
                 std::size_t& at) {
  if (end == std::string::npos) end = text.size();
  at = end < text.size() ? end + 1 : end;
  return text.substr(start, end - start);
}

// A plain token from `start` to the next blank.
std::string take_plain(const std::string& text, std::size_t start,
                       std::size_t& at) {
  std::size_t end = start;
  while (end < text.size() && !is_blank(text[end])) ++end;
  return take(text, start, end, at);
}

// A quoted text whose opening quote stands at `quote`: it runs to the same
// quote character, blanks included, or to the end of the line.
std::string take_quoted(const std::string& text, std::size_t quote,
                        std::size_t& at) {
  return take(text, quote + 1, text.find(text[quote], quote + 1), at);
}

// A redirection's path from `start`, quoted when a quote stands there.
std::string take_path(const std::string& text, std::size_t start,
                      std::size_t& at) {
  return start < text.size() && is_quote(text[start])
             ? take_quoted(text, start, at)
             : take_plain(text, start, at);
}

}  // namespace

CommandLine tokenize(std::string text, const ContinuationReader& continuation) {
  CommandLine command;
  // A continuation line takes the place of the backslash at `at`, the last
  // character; false when there is none.
  auto continue_at = [&](std::size_t at) {
    text.resize(at);
    std::string more;
    if (!continuation(more)) return false;
    text += more;
    return true;
  };
  // Where the path of a redirection begins whose signs end at `start`:
  // there, unless a blank follows the signs; then at the next word, as
  // shells and cmd take `< in.ged`. A sign with no word after it, or with
  // another redirection after it, has an empty path; the word may stand on
  // a continuation line, which takes the place of the backslash.
  auto path_at = [&](std::size_t start) {
    std::size_t next = start;
    for (;;) {
      while (next < text.size() && is_blank(text[next])) ++next;
      if (next == start || next + 1 != text.size() || text[next] != '\\' ||
          !continue_at(next))
        break;
    }
    bool word = next > start && next < text.size() && text[next] != '<' &&
                text[next] != '>';
    return word ? next : start;
  };
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size()) break;
    char first = text[at];
    if (first == '\\' && at + 1 == text.size()) {
      if (!continue_at(at)) break;
      continue;
    }
    if (first == '<') {
      command.input_path = take_path(text, path_at(at + 1), at);
    } else if (first == '>') {
      OutputRedirection output;
      std::size_t start = at + 1;
      if (start < text.size() && text[start] == '>') {
        output.append = true;
        ++start;
      }
      if (start < text.size() && text[start] == '&') {
        output.with_error = true;
        ++start;
      }
      output.path = take_path(text, path_at(start), at);
      command.output = std::move(output);
    } else if (is_quote(first)) {
      command.words.push_back(take_quoted(text, at, at));
    } else {
      command.words.push_back(take_plain(text, at, at));
    }
  }
  return command;
}

}  // namespace quorvale
