#include "filter_model.h"

#include <cstdint>
#include <vector>

#include "filter/banner.h"

namespace quorvale::fuzz {
namespace {

// The model runs on strings of 8-bit characters or of UTF-16 code units
// alike; `Text` is std::string or std::u16string.
template <typename Text>
Text text(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

template <typename Text>
struct Parsed {
  bool usable = false;
  Text level;  // digits as written
  Text xref;
  Text tag;
  Text value;
};

// `line` as bytes: 8-bit text as it is, UTF-16 as UTF-8 text (a pair of
// surrogates as the character it makes, a lone one as U+FFFD).
std::string as_bytes(const std::string& line) { return line; }
std::string as_bytes(const std::u16string& line) {
  std::string bytes;
  for (std::size_t i = 0; i < line.size(); ++i) {
    unsigned u = line[i];
    bool high = u >= 0xD800 && u < 0xDC00;
    if (high && i + 1 < line.size() && line[i + 1] >= 0xDC00 &&
        line[i + 1] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (line[++i] - 0xDC00u);
    } else if (u >= 0xD800 && u < 0xE000) {
      u = 0xFFFD;
    }
    if (u < 0x80) {
      bytes += static_cast<char>(u);
    } else if (u < 0x800) {
      bytes += static_cast<char>(0xC0 | u >> 6);
      bytes += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      bytes += static_cast<char>(0xE0 | u >> 12);
      bytes += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | u >> 18);
      bytes += static_cast<char>(0x80 | (u >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (u >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return bytes;
}

template <typename Text>
struct Model {
  Text line_end;
  Text out;
  // Where the messages go when not among the output.
  std::string* apart = nullptr;

  static bool is_space(typename Text::value_type c) { return c == ' '; }

  // Appends the two lines of a parser message: among the output, the program,
  // the words, `joint` and the record number, then the line; apart, the
  // input "-", the record number and the words, then the line indented.
  void message(const char* words, const char* joint, std::int64_t record,
               const Text& line) {
    if (apart != nullptr) {
      *apart += "quorvale: -:" + std::to_string(record) + ": " + words +
                "\n  " + as_bytes(line) + "\n";
      return;
    }
    out += text<Text>(kBanner) + text<Text>(": ") + text<Text>(words) +
           text<Text>(joint) + text<Text>(std::to_string(record)) + line_end +
           line + line_end;
  }

  // The parser, written straight from the line syntax, one step at a time.
  Parsed<Text> parse(const Text& line, std::int64_t record) {
    Parsed<Text> p;
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size()) return p;
    while (i < line.size() && line[i] != ' ' && line[i] != '@') {
      if (line[i] < '0' || line[i] > '9') {
        message("Error: GEDCOM level is not numeric", " on record ", record,
                line);
        return p;
      }
      p.level += line[i++];
    }
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size()) {
      message("Error: GEDCOM incomplete record", " no ", record, line);
      return p;
    }
    if (line[i] == '@') {
      bool zero = true;
      for (auto c : p.level) zero = zero && c == '0';
      if (!zero)
        message("Warning: GEDCOM xref not on level 0", ", record ", record,
                line);
      ++i;
      while (i < line.size() && line[i] != '@') p.xref += line[i++];
      if (i == line.size()) {
        message("Error: GEDCOM incomplete ident", " on record ", record, line);
        return p;
      }
      ++i;
      while (i < line.size() && is_space(line[i])) ++i;
      if (i == line.size()) {
        message("Error: GEDCOM incomplete record", " no ", record, line);
        return p;
      }
    }
    while (i < line.size() && line[i] != ' ') p.tag += line[i++];
    while (i < line.size() && is_space(line[i])) ++i;
    p.value = line.substr(i);
    p.usable = true;
    return p;
  }

  // @, one or more characters other than @, @, then spaces only.
  static bool is_one_pointer(const Text& value) {
    if (value.empty() || value[0] != '@') return false;
    std::size_t i = 1;
    while (i < value.size() && value[i] != '@') ++i;
    if (i == 1 || i == value.size()) return false;
    for (++i; i < value.size(); ++i)
      if (value[i] != ' ') return false;
    return true;
  }

  static Text plain_level(const Text& digits) {
    std::size_t first = digits.find_first_not_of('0');
    return first == Text::npos ? text<Text>("0") : digits.substr(first);
  }

  // Decimal addition of one, digit by digit from the right.
  static Text level_plus_one(const Text& digits) {
    Text n = plain_level(digits);
    std::size_t i = n.size();
    while (i > 0 && n[i - 1] == '9') n[--i] = '0';
    if (i == 0) return text<Text>("1") + n;
    ++n[i - 1];
    return n;
  }

  static Text date_value(const Text& value, const Text& previous) {
    auto is = [](const Text& t, const char* ascii) {
      return t == text<Text>(ascii);
    };
    if (is(value, "UNKNOWN")) return text<Text>("(Unknown)");
    if (is(value, "PRIVATE")) return text<Text>("(Private)");
    Text prefix = value.substr(0, 4);
    Text rest = value.size() > 4 ? value.substr(4) : Text();
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (is(prefix, "BEF.") || is(prefix, "AFT.") || is(prefix, "ABT."))
      return prefix.substr(0, 3) + text<Text>(" ") + rest;
    if (is(prefix, "BET.")) {
      std::size_t hyphen = rest.find('-');
      if (hyphen == Text::npos) return value;
      bool period =
          is(previous, "OCCU") || is(previous, "RESI") || is(previous, "_MILT");
      Text first = rest.substr(0, hyphen);
      Text second = rest.substr(hyphen + 1);
      Text t = text<Text>(period ? "FROM " : "BET ");
      t += first;
      if (!first.empty() && first.back() != ' ') t += ' ';
      t += text<Text>(period ? "TO" : "AND");
      if (!second.empty() && second.front() != ' ') t += ' ';
      return t + second;
    }
    return value;
  }

  // The lines of `input`. With `every_end`, a CR, an LF, CR LF and LF CR
  // each end one; otherwise only an LF does, and one CR before it (or at the
  // very end) is not part of the line.
  static std::vector<Text> split_lines(const Text& input, bool every_end,
                                       bool read_failed) {
    std::vector<Text> lines;
    Text line;
    for (std::size_t i = 0; i < input.size(); ++i) {
      auto c = input[i];
      bool ends = every_end ? c == '\r' || c == '\n' : c == '\n';
      if (!ends) {
        line += c;
        continue;
      }
      if (every_end && i + 1 < input.size() &&
          input[i + 1] == (c == '\r' ? '\n' : '\r'))
        ++i;
      if (!every_end && !line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty() && !read_failed) {
      if (!every_end && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // -1, 0 or 1 as the level `a` is below, equal to or above `b` (both
  // without leading zeros).
  static int compare_levels(const Text& a, const Text& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a == b ? 0 : 1;
  }

  // The lines open in the output written so far, as a GEDCOM reader reads
  // them: each line closes every open line at its level or deeper.
  struct Open {
    Text level;
    Text tag;
    bool nicked = false;  // a NAME line under which a NICK line was written
  };
  std::vector<Open> open;

  void opens(const Text& level, const Text& tag) {
    while (!open.empty() && compare_levels(open.back().level, level) >= 0)
      open.pop_back();
    open.push_back({level, tag});
  }

  // True when the line open at `level` in `lines` is a NAME line with no
  // NICK line written under it yet (a NAME has one at most).
  static bool name_open_at(const std::vector<Open>& lines, const Text& level) {
    for (const Open& line : lines)
      if (line.level == level)
        return line.tag == text<Text>("NAME") && !line.nicked;
    return false;
  }

  // Appends a line of `level` and `tag` made of `parts`.
  void write(const Text& level, const Text& tag,
             std::initializer_list<Text> parts) {
    for (const Text& part : parts) out += part;
    out += line_end;
    opens(level, tag);
  }

  void filter(const Text& input, bool every_end, bool read_failed) {
    std::int64_t record = 0;
    bool has_pending = false, repository = false, own_r1 = false;
    Text pending, pending_level, pending_tag, previous;
    // An ALIA line with a name waits for the next well-formed line: its
    // level, its value, the line as read.
    bool has_alias = false;
    Text alias_level, alias_value, alias_line;
    auto release = [&] {
      if (has_pending) write(pending_level, pending_tag, {pending});
      has_pending = false;
    };
    // The waiting ALIA line, once the next well-formed line's level is
    // known: `under` when that level is at most the ALIA's (or the input has
    // ended).
    auto settle_alias = [&](bool under) {
      if (!has_alias) return;
      has_alias = false;
      const Text& level = alias_level;
      Text deeper = level_plus_one(level);
      // A NAME counts at levels below 64 only (no real file has one deeper).
      bool shallow = compare_levels(level, text<Text>("64")) < 0;
      auto nick = [&] {
        Text name;
        for (auto c : alias_value)
          if (c != '/') name += c;
        write(deeper, text<Text>("NICK"), {deeper, text<Text>(" NICK "), name});
        for (Open& line : open)
          if (line.level == level) line.nicked = true;
      };
      if (under && shallow) {
        // Ahead of the held line, under the NAME open before it, when the
        // held line is at the ALIA's level or one deeper.
        if (has_pending &&
            (pending_level == level || pending_level == deeper) &&
            name_open_at(open, level)) {
          nick();
          return;
        }
        // After the held line, under the NAME open after it.
        std::vector<Open> after = open;
        if (has_pending) {
          while (!after.empty() &&
                 compare_levels(after.back().level, pending_level) >= 0)
            after.pop_back();
          after.push_back({pending_level, pending_tag});
        }
        if (name_open_at(after, level)) {
          release();
          nick();
          return;
        }
      }
      // An ordinary line.
      release();
      pending = alias_line;
      pending_level = level;
      pending_tag = text<Text>("ALIA");
      has_pending = true;
      previous = text<Text>("ALIA");
    };
    for (const Text& line : split_lines(input, every_end, read_failed)) {
      ++record;
      if (line.empty()) continue;
      Parsed<Text> p = parse(line, record);
      if (!p.usable) continue;
      auto tag_is = [&](const char* ascii) {
        return p.tag == text<Text>(ascii);
      };
      Text level = plain_level(p.level);
      settle_alias(compare_levels(level, alias_level) <= 0);
      // A link to another person or to a repository: an ALIA or REPO line
      // whose value is one pointer.
      bool one_pointer = is_one_pointer(p.value);
      // A repository's own record: level 0 and an identifier of its own.
      bool starts_record =
          !p.xref.empty() && level == text<Text>("0");
      if (tag_is("ALIA") && !one_pointer) {
        has_alias = true;
        alias_level = level;
        alias_value = p.value;
        alias_line = line;
        continue;
      }
      release();
      Text deeper = level_plus_one(p.level);
      if (tag_is("_MILT") || tag_is("_DEG") || tag_is("_MDCL")) {
        write(level, text<Text>("EVEN"), {level, text<Text>(" EVEN")});
        write(deeper, text<Text>("TYPE"),
              {deeper, text<Text>(tag_is("_MILT")  ? " TYPE Military service"
                                  : tag_is("_DEG") ? " TYPE Degree"
                                                   : " TYPE Medical")});
        if (!p.value.empty())
          write(deeper, text<Text>("NOTE"),
                {deeper, text<Text>(" NOTE "), p.value});
      } else if (tag_is("DATE")) {
        write(level, p.tag,
              {level, text<Text>(" DATE "), date_value(p.value, previous)});
      } else if (tag_is("REPO") && !starts_record && !one_pointer) {
        // A repository named in words keeps them in a note under the line.
        write(level, p.tag, {level, text<Text>(" REPO @R1@")});
        if (!p.value.empty())
          write(deeper, text<Text>("NOTE"),
                {deeper, text<Text>(" NOTE "), p.value});
        repository = true;
      } else if (tag_is("TRLR")) {
        if (repository && !own_r1)
          write(text<Text>("0"), text<Text>("REPO"), {text<Text>("0 @R1@ REPO")});
        write(text<Text>("0"), p.tag, {text<Text>("0 TRLR")});
      } else {
        if (tag_is("REPO") && starts_record && p.xref == text<Text>("R1"))
          own_r1 = true;
        pending = line;
        pending_level = level;
        pending_tag = p.tag;
        has_pending = true;
      }
      previous = p.tag;
    }
    settle_alias(true);
    release();
  }
};

// True when the first CR or LF of `units` is a CR followed by anything but
// LF, or an LF followed by CR.
template <typename Text>
bool every_line_end(const Text& units) {
  for (std::size_t i = 0; i + 1 < units.size(); ++i) {
    if (units[i] == '\r') return units[i + 1] != '\n';
    if (units[i] == '\n') return units[i + 1] == '\r';
  }
  return false;
}

// True when `input` starts with "0" as the unit `zero` after blank units
// (LF, CR, space: the three pairs in `blanks`); a run of more than 32768
// blank units counts as if the "0" followed.
bool unmarked_utf16(const std::string& input, std::string_view blanks,
                    std::string_view zero) {
  std::size_t units = 0;
  for (std::string_view rest = input; rest.size() >= 2; rest.remove_prefix(2)) {
    if (units > 32767) return true;
    std::string_view unit = rest.substr(0, 2);
    if (unit == zero) return true;
    if (unit != blanks.substr(0, 2) && unit != blanks.substr(2, 2) &&
        unit != blanks.substr(4, 2))
      return false;
    ++units;
  }
  return false;
}

// The units that end the first line: its first CR or LF, with the LF after
// a CR or the CR after an LF.
template <typename Text>
std::string first_line_end(const Text& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (units[i] != '\r' && units[i] != '\n') continue;
    std::string end(1, static_cast<char>(units[i]));
    if (i + 1 < units.size() &&
        (units[i + 1] == '\r' || units[i + 1] == '\n') &&
        units[i + 1] != units[i])
      end += static_cast<char>(units[i + 1]);
    return end;
  }
  return "\n";
}

}  // namespace

std::string model_filter(const std::string& input, bool read_failed,
                         std::string_view line_end, std::string* messages) {
  using namespace std::string_view_literals;
  bool little = input.starts_with("\xFF\xFE") ||
                unmarked_utf16(input, "\n\0\r\0 \0"sv, "0\0"sv);
  bool big = !little && (input.starts_with("\xFE\xFF") ||
                         unmarked_utf16(input, "\0\n\0\r\0 "sv, "\0\x30"sv));
  if (!little && !big) {
    Model<std::string> model{
        line_end.empty() ? first_line_end(input) : std::string(line_end), {},
        messages, {}};
    std::string rest = input;
    if (rest.starts_with("\xEF\xBB\xBF")) {
      model.out = rest.substr(0, 3);
      rest.erase(0, 3);
    }
    model.filter(rest, every_line_end(input), read_failed);
    return model.out;
  }
  std::u16string units;
  for (std::size_t i = 0; i + 1 < input.size(); i += 2) {
    auto first = static_cast<unsigned char>(input[i]);
    auto second = static_cast<unsigned char>(input[i + 1]);
    units +=
        static_cast<char16_t>(big ? first << 8 | second : second << 8 | first);
  }
  Model<std::u16string> model{
      text<std::u16string>(line_end.empty() ? first_line_end(units)
                                            : std::string(line_end)),
      {},
      messages,
      {}};
  std::u16string rest = units;
  if (rest.starts_with(u'\xFEFF')) {
    model.out = rest.substr(0, 1);
    rest.erase(0, 1);
  }
  model.filter(rest, every_line_end(units), read_failed);
  std::string out;
  for (char16_t unit : model.out) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
    out += big ? high : low;
    out += big ? low : high;
  }
  // A last byte that makes no unit comes last, as it came.
  if (input.size() % 2 != 0 && !read_failed) out += input.back();
  return out;
}

}  // namespace quorvale::fuzz
