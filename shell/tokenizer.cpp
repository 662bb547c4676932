#include "shell/tokenizer.h"

#include <string_view>

namespace quorvale {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t find_blank(const std::string& text, std::size_t from) {
  while (from < text.size() && !is_blank(text[from])) ++from;
  return from;
}

}  // namespace

CommandLine tokenize(std::string text, const ContinuationReader& continuation) {
  CommandLine command;
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at == text.size()) break;
    char first = text[at];
    if (first == '\\' && at + 1 == text.size()) {
      // The continuation line takes the backslash's place.
      text.resize(at);
      std::string more;
      if (!continuation(more)) break;
      text += more;
      continue;
    }
    std::size_t start = first == '<' || first == '>' || first == '"' ||
                                first == '\''
                            ? at + 1
                            : at;
    std::size_t end = first == '"' || first == '\''
                          ? text.find(first, start)
                          : find_blank(text, start);
    if (end == std::string::npos) end = text.size();
    std::string token = text.substr(start, end - start);
    if (first == '<') {
      command.input_path = std::move(token);
    } else if (first == '>') {
      command.output_spec = std::move(token);
    } else {
      command.words.push_back(std::move(token));
    }
    at = end < text.size() ? end + 1 : end;
  }
  return command;
}

}  // namespace quorvale
