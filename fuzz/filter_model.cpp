#include "filter_model.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvale::fuzz {
namespace {

const std::string kBanner = "Quorvale v1.2.1";

struct Parsed {
  bool usable = false;
  std::string level;  // digits as written
  std::string tag;
  std::string value;
};

bool is_space(char c) { return c == ' '; }

// Appends the two lines of a parser message.
void message(std::string& out, const char* what, std::int64_t record,
             const std::string& line) {
  out += kBanner + what + std::to_string(record) + "\n" + line + "\n";
}

// The parser, written straight from the line syntax, one step at a time.
Parsed parse(const std::string& line, std::int64_t record, std::string& out) {
  Parsed p;
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  if (i == line.size()) return p;
  while (i < line.size() && line[i] != ' ' && line[i] != '@') {
    if (line[i] < '0' || line[i] > '9') {
      message(out, ": Error: GEDCOM level is not numeric on record ", record,
              line);
      return p;
    }
    p.level += line[i++];
  }
  while (i < line.size() && is_space(line[i])) ++i;
  if (i == line.size()) {
    message(out, ": Error: GEDCOM incomplete record no ", record, line);
    return p;
  }
  if (line[i] == '@') {
    bool zero = true;
    for (char c : p.level) zero = zero && c == '0';
    if (!zero)
      message(out, ": Warning: GEDCOM xref not on level 0, record ", record,
              line);
    ++i;
    while (i < line.size() && line[i] != '@') ++i;
    if (i == line.size()) {
      message(out, ": Error: GEDCOM incomplete ident on record ", record, line);
      return p;
    }
    ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i == line.size()) {
      message(out, ": Error: GEDCOM incomplete record no ", record, line);
      return p;
    }
  }
  while (i < line.size() && line[i] != ' ') p.tag += line[i++];
  while (i < line.size() && is_space(line[i])) ++i;
  p.value = line.substr(i);
  p.usable = true;
  return p;
}

std::string plain_level(const std::string& digits) {
  std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Decimal addition of one, digit by digit from the right.
std::string level_plus_one(const std::string& digits) {
  std::string n = plain_level(digits);
  std::size_t i = n.size();
  while (i > 0 && n[i - 1] == '9') n[--i] = '0';
  if (i == 0) return "1" + n;
  ++n[i - 1];
  return n;
}

std::string date_value(const std::string& value, const std::string& previous) {
  if (value == "UNKNOWN") return "(Unknown)";
  if (value == "PRIVATE") return "(Private)";
  std::string prefix = value.substr(0, 4);
  std::string rest = value.size() > 4 ? value.substr(4) : "";
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (prefix == "BEF." || prefix == "AFT." || prefix == "ABT.")
    return prefix.substr(0, 3) + " " + rest;
  if (prefix == "BET.") {
    std::size_t hyphen = rest.find('-');
    if (hyphen == std::string::npos) return value;
    bool period =
        previous == "OCCU" || previous == "RESI" || previous == "_MILT";
    std::string first = rest.substr(0, hyphen);
    std::string second = rest.substr(hyphen + 1);
    std::string text = period ? "FROM " : "BET ";
    text += first;
    if (!first.empty() && first.back() != ' ') text += ' ';
    text += period ? "TO" : "AND";
    if (!second.empty() && second.front() != ' ') text += ' ';
    return text + second;
  }
  return value;
}

// The input's lines, each without its line feed and one carriage return
// before it.
std::vector<std::string> split_lines(std::string_view input, bool read_failed) {
  std::vector<std::string> lines;
  while (!input.empty()) {
    std::size_t feed = input.find('\n');
    if (feed == std::string_view::npos && read_failed) break;
    std::string line(input.substr(0, feed));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    input.remove_prefix(feed == std::string_view::npos ? input.size()
                                                       : feed + 1);
  }
  return lines;
}

}  // namespace

std::string model_filter(const std::string& input, bool read_failed) {
  std::string out;
  std::string_view rest = input;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
    out += rest.substr(0, 3);
    rest.remove_prefix(3);
  }
  std::int64_t record = 0;
  bool has_pending = false, repository = false;
  std::string pending, previous;
  for (const std::string& line : split_lines(rest, read_failed)) {
    ++record;
    if (line.empty()) continue;
    Parsed p = parse(line, record, out);
    if (!p.usable) continue;
    if (p.tag == "ALIA") {
      out += level_plus_one(p.level) + " NICK ";
      for (char c : p.value)
        if (c != '/') out += c;
      out += '\n';
      continue;
    }
    if (has_pending) out += pending + "\n";
    has_pending = false;
    std::string level = plain_level(p.level);
    std::string deeper = level_plus_one(p.level);
    if (p.tag == "_MILT" || p.tag == "_DEG") {
      out += level + " EVEN\n" + deeper + " TYPE " +
             (p.tag == "_MILT" ? "Military service" : "Degree") + "\n";
      if (!p.value.empty()) out += deeper + " NOTE " + p.value + "\n";
    } else if (p.tag == "_MDCL") {
      out += level + " EVEN\n" + deeper + " TYPE Medical\n" + deeper +
             " PLAC " + p.value + "\n";
    } else if (p.tag == "DATE") {
      out += level + " DATE " + date_value(p.value, previous) + "\n";
    } else if (p.tag == "REPO") {
      out += level + " REPO @R1@\n";
      repository = true;
    } else if (p.tag == "TRLR") {
      if (repository) out += "0 @R1@ REPO\n";
      out += "0 TRLR\n";
    } else {
      pending = line;
      has_pending = true;
    }
    previous = p.tag;
  }
  if (has_pending) out += pending + "\n";
  return out;
}

}  // namespace quorvale::fuzz
