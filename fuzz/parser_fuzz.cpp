// Fuzzes the line parser on one line of arbitrary bytes. The fields must be
// views into the line that, with the spaces between them, make up the line
// exactly; the messages written for its verdict must be the parser's own
// texts, each naming the record and repeating the line, a warning at most
// before one error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter/banner.h"
#include "filter/byte_io.h"
#include "filter/ged_syntax.h"
#include "filter/line_output.h"

namespace {

using quorvale::LineFields;

// Aborting rather than returning is what turns a broken property into a crash that the fuzzer, or
// a plain replay of the input, can notice. No check after a failed one runs, so later checks may
// rely on earlier ones.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Collects the output in `bytes`, so that the messages can be compared as one string. Its write
// reports a default Status each time, which the target expects flush to pass on as success.
class MemorySink final : public quorvale::ByteSink {
 public:
  quorvale::Status write(const char* data, std::size_t size) override {
    bytes.append(data, size);
    return {};
  }
  std::string bytes;
};

constexpr std::string_view kWarning =
    ": Warning: GEDCOM xref not on level 0, record ";
constexpr std::string_view kErrors[] = {
    ": Error: GEDCOM level is not numeric on record ",
    ": Error: GEDCOM incomplete record no ",
    ": Error: GEDCOM incomplete ident on record ",
};

// Takes one message of text `what` for `line` off the front of `out`.
bool take_message(std::string_view& out, std::string_view what,
                  std::int64_t record, std::string_view line) {
  // The whole message, both line ends included, is built first and compared as one prefix. On a
  // mismatch `out` stays as it was, so the caller can try another text at the same place.
  std::string expected(quorvale::kBanner);
  expected += what;
  expected += std::to_string(record) + "\n";
  expected += line;
  expected += "\n";
  if (!out.starts_with(expected)) return false;
  out.remove_prefix(expected.size());
  return true;
}

// Compares addresses, not contents: an equal string stored elsewhere fails, while an empty part at
// the very end of `whole` passes.
bool within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() &&
         part.data() + part.size() <= whole.data() + whole.size();
}

// True for empty text, which the checks below rely on where spaces or digits may be absent.
bool all_of(std::string_view text, bool (*test)(char)) {
  for (char c : text)
    if (!test(c)) return false;
  return true;
}

bool is_space(char c) { return c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string copy(reinterpret_cast<const char*>(data), size);
  const std::string_view line = copy;
  // Varies the record number with the input, yet keeps it repeatable and at least 1: a line of 3
  // bytes gives 23758.
  const std::int64_t record = static_cast<std::int64_t>(size) * 7919 + 1;
  MemorySink sink;
  quorvale::LineOutput out(sink, 64);
  LineFields fields;
  quorvale::Verdict verdict = quorvale::ged_syntax(line, fields);
  bool usable = quorvale::is_usable(verdict);
  // The parser of lines in a buffer, with spaces after the line's end.
  const std::string padded = copy + std::string(8, ' ');
  // The view stops before the padding, so the eight spaces can be read past its end but must not
  // change the verdict or the fields.
  const std::string_view in_buffer =
      std::string_view(padded).substr(0, line.size());
  LineFields same;
  check(quorvale::ged_syntax_in_buffer(in_buffer, same) == verdict,
        "the same verdict from the parser of lines in a buffer");
  if (usable) {
    // An empty field may point anywhere, so its offset counts as 0. Other offsets are taken from
    // each field's own line, since the two lines lie in different memory.
    auto offset_in = [](std::string_view part, std::string_view whole) {
      return part.empty() ? 0 : part.data() - whole.data();
    };
    check(offset_in(same.level, in_buffer) == offset_in(fields.level, line) &&
              same.level.size() == fields.level.size() &&
              offset_in(same.tag, in_buffer) == offset_in(fields.tag, line) &&
              same.tag.size() == fields.tag.size() &&
              same.xref.size() == fields.xref.size() &&
              same.value_offset == fields.value_offset,
          "the same fields from the parser of lines in a buffer");
  }
  quorvale::write_message(verdict, record, line, out);
  // Flush before looking at `sink.bytes`, as the output may still hold part of a message.
  check(out.flush(), "the memory sink takes everything");
  check(std::string_view(copy) == line, "the line is not changed");

  std::string_view messages = sink.bytes;
  bool warned = take_message(messages, kWarning, record, line);
  bool erred = false;
  // Once one error matches, the others are not tried. A second error, or a warning after the
  // error, therefore stays in `messages` and fails the next check.
  for (std::string_view error : kErrors)
    erred = erred || take_message(messages, error, record, line);
  check(messages.empty(), "only the parser's own messages, warning first");

  if (!usable) {
    check(erred || (!warned && all_of(line, is_space)),
          "a dropped line has an error, or is spaces only");
    return 0;
  }
  check(!erred, "a usable line has no error");
  // An empty identifier is exempt because it need not point into the line.
  check(within(fields.level, line) && within(fields.tag, line) &&
            (fields.xref.empty() || within(fields.xref, line)),
        "the fields are views into the line");
  check(fields.value_offset <= line.size(), "value offset within the line");
  check(!fields.tag.empty() && fields.tag.find(' ') == std::string_view::npos,
        "the tag is not empty and holds no space");
  check(all_of(fields.level, is_digit), "the level is digits");

  // Rebuild the line from its parts: spaces, level, spaces, [@xref@ spaces],
  // tag, spaces, value.
  auto offset = [&](std::string_view part) {
    return static_cast<std::size_t>(part.data() - line.data());
  };
  // An empty level gives no position to measure from, so the first character that is not a space
  // stands in: for "@I1@ INDI" that is 0. The tag checks above ensure there is one.
  std::size_t level_at =
      fields.level.empty() ? line.find_first_not_of(' ') : offset(fields.level);
  check(all_of(line.substr(0, level_at), is_space), "spaces before the level");
  std::size_t after_level = level_at + fields.level.size();
  std::size_t tag_at = offset(fields.tag);
  std::string_view between = line.substr(after_level, tag_at - after_level);
  // For "0 @I1@ INDI", `between` is " @I1@ " and `at_sign` is 1. The @ decides, not `fields.xref`,
  // so an empty identifier written as "@@" takes this branch too.
  std::size_t at_sign = between.find('@');
  bool has_xref = at_sign != std::string_view::npos;
  if (has_xref) {
    // The size check, at least 1 + 2 + 2 = 5 in that example, also keeps the index of the closing
    // @ in range below.
    check(all_of(between.substr(0, at_sign), is_space) &&
              between.size() >= at_sign + fields.xref.size() + 2,
          "spaces, then the identifier");
    std::string_view ident = between.substr(at_sign + 1, fields.xref.size());
    check(ident == fields.xref && ident.find('@') == std::string_view::npos &&
              between[at_sign + 1 + ident.size()] == '@',
          "the identifier stands between two @");
    check(all_of(between.substr(at_sign + ident.size() + 2), is_space),
          "spaces after the identifier");
    // Levels such as "00", and an empty one, count as 0 here and must bring no warning.
    check(warned == !all_of(fields.level, [](char c) { return c == '0'; }),
          "the warning exactly when the level is not 0");
  } else {
    check(!between.empty() && all_of(between, is_space) && fields.xref.empty(),
          "spaces between the level and the tag");
    check(!warned, "no warning without an identifier");
  }
  std::size_t tag_end = tag_at + fields.tag.size();
  // In "1 NAME  Ann" the tag ends at 6 and the value starts at 8, with only spaces between.
  // Without a value, `value_offset` is the line's size.
  check(tag_end <= fields.value_offset &&
            all_of(line.substr(tag_end, fields.value_offset - tag_end),
                   is_space) &&
            (tag_end == line.size() || line[tag_end] == ' '),
        "the tag ends at a space or the end, then spaces up to the value");
  check(fields.value_offset == line.size() || line[fields.value_offset] != ' ',
        "the value starts after every space");
  return 0;
}
