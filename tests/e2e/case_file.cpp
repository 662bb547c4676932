// Reads the .case format: a description, then sections opened by a line
// "--- NAME [flags]" whose content is the lines up to the next such line.
#include "case_file.h"

#include <charconv>

namespace quorvale::e2e {
namespace {

// Parsing is one pass over the lines: parse_case gathers the content of the open section, and the
// next header or the end of the text makes store finish it and put it in the CaseFile.
// parse_header has by then settled which flags the section takes. store applies them in a fixed
// order: noeol, escapes, line ends, then a trial encoding. Both report failure as false with a
// bare reason in `error`, and parse_case puts the place in front. After a failure `out` still
// holds the sections stored before it.
constexpr std::string_view kSectionMark = "--- ";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only spaces separate words, and a run of them yields no empty word. The views point into `text`
// and must not outlive it. A path in a header cannot contain a space, since the rest would be read
// as flags.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// A section header split into its name words, its path (for the file
// sections) and its flags.
struct Header {
  std::string kind;  // command, stdin, file, expect stdout, ...
  std::string path;
  bool noeol = false;
  bool escaped = false;
  FileEncoding encoding = FileEncoding::kAsWritten;
  // Always views a string literal, so a Header stays valid after the line it was read from is
  // gone.
  std::string_view line_end = "\n";  // of the lines of a file made for the run
};

bool parse_header(std::string_view line, Header& header, std::string& error) {
  std::vector<std::string_view> words =
      split_words(line.substr(kSectionMark.size()));
  std::size_t at = 0;
  // Moves on only when the next word matches, so the alternatives below can be tried in turn.
  auto take = [&](std::string_view word) {
    if (at < words.size() && words[at] == word) {
      ++at;
      return true;
    }
    return false;
  };
  bool needs_path = false;
  if (take("command")) {
    header.kind = "command";
  } else if (take("stdin")) {
    header.kind = "stdin";
  } else if (take("file")) {
    header.kind = "file";
    needs_path = true;
  } else if (take("expect")) {
    if (take("stdout")) {
      header.kind = "expect stdout";
    } else if (take("stderr")) {
      header.kind = "expect stderr";
    } else if (take("status")) {
      header.kind = "expect status";
    } else if (take("file")) {
      header.kind = "expect file";
      needs_path = true;
    } else if (take("no")) {
      if (!take("file")) {
        error = "expected 'expect no file PATH'";
        return false;
      }
      header.kind = "expect no file";
      needs_path = true;
    }
  }
  if (header.kind.empty()) {
    error = "unknown section '" + std::string(line) + "'";
    return false;
  }
  if (needs_path) {
    if (at == words.size()) {
      error = "section '" + header.kind + "' needs a path";
      return false;
    }
    header.path = std::string(words[at++]);
  }
  // The remaining words are flags in any order; of two line-end flags the later one wins. A flag
  // that does not fit the section kind falls through to the unknown-flag error, as "expect stderr
  // cr" does.
  for (; at < words.size(); ++at) {
    if (words[at] == "noeol") {
      header.noeol = true;
    } else if (words[at] == "escaped") {
      header.escaped = true;
    } else if ((words[at] == "cr" || words[at] == "lfcr" ||
                words[at] == "crlf") &&
               (header.kind == "file" || header.kind == "stdin" ||
                header.kind == "expect file" ||
                header.kind == "expect stdout")) {
      header.line_end = words[at] == "cr"     ? "\r"
                        : words[at] == "lfcr" ? "\n\r"
                                              : "\r\n";
    } else if ((words[at] == "utf16le" || words[at] == "utf16be") &&
               needs_path) {
      header.encoding = words[at] == "utf16le"
                            ? FileEncoding::kUtf16LittleEndian
                            : FileEncoding::kUtf16BigEndian;
    } else {
      error = "unknown flag '" + std::string(words[at]) + "'";
      return false;
    }
  }
  return true;
}

// Stores one finished section's content in the case.
bool store(const Header& header, std::string content, CaseFile& out,
           bool& have_command, std::string& error) {
  // parse_case ends each content line with a line feed, so content is empty only when the section
  // has no lines. The feed is dropped before unescaping, so that a line end spelled as escapes at
  // the end of a command survives noeol.
  if (header.noeol) {
    if (content.empty()) {
      error = "noeol on an empty section";
      return false;
    }
    content.pop_back();
  }
  if (header.escaped) {
    std::string plain;
    if (!unescape(content, plain, error)) return false;
    content = std::move(plain);
  }
  const std::string& kind = header.kind;
  // Input is made with its line ends now; expected output gets them when it
  // is compared, as the platform writes them.
  bool input = kind == "file" || kind == "stdin";
  // Runs after unescaping, so a line feed written as an escape is changed too: "a\nb\n" with cr
  // becomes "a\rb\r".
  if (input && header.line_end != "\n") {
    std::string ended;
    for (char c : content) {
      if (c == '\n') {
        ended += header.line_end;
      } else {
        ended += c;
      }
    }
    content = std::move(ended);
  }
  // A trial run: the result is dropped and the content stays UTF-8, but text that cannot be
  // encoded is refused while parsing, not when the case is run.
  std::string encoded;
  if (!encode_file(content, header.encoding, encoded, error)) return false;
  if (kind == "command") {
    out.command = std::move(content);
    // Needs a flag of its own because a command may be empty: one blank line with noeol leaves no
    // bytes.
    have_command = true;
  } else if (kind == "stdin") {
    out.stdin_rest = std::move(content);
  } else if (kind == "file") {
    out.files.push_back({header.path, std::move(content), header.encoding});
  } else if (kind == "expect stdout") {
    out.expect_stdout = std::move(content);
    out.expect_stdout_line_end = header.line_end;
  } else if (kind == "expect stderr") {
    out.expect_stderr = std::move(content);
  } else if (kind == "expect status") {
    std::string_view digits = content;
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' '))
      digits.remove_suffix(1);
    // from_chars stops at the first character that cannot continue the number, so the end check
    // refuses "12x" and a second line; `ec` catches values too large for an int.
    auto [end, ec] = std::from_chars(
        digits.data(), digits.data() + digits.size(), out.expect_status);
    if (ec != std::errc() || end != digits.data() + digits.size() ||
        digits.empty()) {
      error = "status is not a number: '" + std::string(digits) + "'";
      return false;
    }
  } else if (kind == "expect file") {
    out.expect_files.push_back({header.path, std::move(content),
                                header.encoding, std::string(header.line_end)});
  } else if (kind == "expect no file") {
    out.expect_no_files.push_back(header.path);
  }
  return true;
}

}  // namespace

bool encode_file(std::string_view text, FileEncoding encoding, std::string& out,
                 std::string& error) {
  if (encoding == FileEncoding::kAsWritten) {
    out = text;
    return true;
  }
  bool big_endian = encoding == FileEncoding::kUtf16BigEndian;
  auto put = [&](unsigned unit) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    out += big_endian ? high : low;
    out += big_endian ? low : high;
  };
  out.clear();
  for (std::size_t at = 0; at < text.size();) {
    auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte gives the length. Bytes 0x80 to 0xC1 also get 2 here, but the check below
    // refuses them before any following byte is read.
    std::size_t size = lead < 0x80    ? 1
                       : lead >= 0xF0 ? 4
                       : lead >= 0xE0 ? 3
                                      : 2;
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for sizes 2, 3 and 4. For E2
    // 82 AC the value goes 0x2, 0x82, 0x20AC.
    unsigned value = size == 1 ? lead : lead & (0x7F >> size);
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 ||
        at + size > text.size()) {
      error = "no UTF-8 text at byte " + std::to_string(at);
      return false;
    }
    for (std::size_t i = 1; i < size; ++i) {
      auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) {
        error = "no UTF-8 text at byte " + std::to_string(at + i);
        return false;
      }
      value = value << 6 | (next & 0x3F);
    }
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
    // 0x200, give 0xDE00.
    if (value > 0xFFFF) {
      put(0xD800 + ((value - 0x10000) >> 10));
      put(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      put(value);
    }
    at += size;
  }
  return true;
}

bool unescape(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at + 1 == text.size()) {
      error = "backslash at the end of an escaped section";
      return false;
    }
    char kind = text[++at];
    switch (kind) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        // A digit past the end of the text counts as -1, like a wrong character, so both lead to
        // the same error.
        int high = at + 1 < text.size() ? hex_digit(text[at + 1]) : -1;
        int low = at + 2 < text.size() ? hex_digit(text[at + 2]) : -1;
        if (high < 0 || low < 0) {
          error = "\\x needs two hex digits";
          return false;
        }
        out += static_cast<char>(high * 16 + low);
        at += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + kind;
        return false;
    }
  }
  return true;
}

bool parse_case(std::string_view text, CaseFile& out, std::string& error) {
  out = CaseFile();
  // Guarantees that the find below succeeds: without a line feed, npos + 1 would wrap to 0 and the
  // loop would start over. Empty text passes here and fails later for want of a command.
  if (!text.empty() && text.back() != '\n') {
    error = "the case file does not end in a line feed";
    return false;
  }
  std::optional<Header> open;  // the section being read, if any
  std::string content;
  bool have_command = false;
  int line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_number;
    std::string where = "line " + std::to_string(line_number) + ": ";
    // The mark includes a space, so a bare "---" is content. A content line that starts with the
    // mark needs an escaped section and an escape such as \x2d for its first dash.
    if (line.starts_with(kSectionMark)) {
      // The previous section is checked only now, so its error names the line of this header, not
      // that of the faulty content.
      if (open && !store(*open, std::move(content), out, have_command, error)) {
        error = where + error;
        return false;
      }
      // The move into store may leave the string in an unspecified state.
      content.clear();
      Header header;
      if (!parse_header(line, header, error)) {
        error = where + error;
        return false;
      }
      open = header;
    } else if (open) {
      content.append(line);
      content += '\n';
    } else if (line.starts_with('#')) {
      std::string_view rest = line.substr(1);
      // Drops one space only, so deeper indentation stays: "#  two lines" gives " two lines".
      if (rest.starts_with(' ')) rest.remove_prefix(1);
      out.description.append(rest);
      out.description += '\n';
    } else if (!line.empty()) {
      error = where + "text before the first section";
      return false;
    }
  }
  if (open && !store(*open, std::move(content), out, have_command, error)) {
    error = "at the end: " + error;
    return false;
  }
  if (!have_command) {
    error = "no command section";
    return false;
  }
  return true;
}

}  // namespace quorvale::e2e
