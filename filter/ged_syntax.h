// The GEDCOM line parser: splits one line into level, cross-reference
// identifier, tag and value, and says what is wrong with a malformed line;
// write_message() reports it on the output among the GEDCOM text, or a
// MessageWriter beside it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "filter/line_output.h"

namespace quorvale {

// The fields of one line, as views into it.
struct LineFields {
  std::string_view level;        // the level's digits as written; empty means 0
  std::string_view xref;         // between the two @, empty when there is none
  std::string_view tag;          // at least one byte, never a space
  std::size_t value_offset = 0;  // where the value text starts in the line
};

// The value text of `line`: from the value offset to the end, trailing spaces
// included.
inline std::string_view value_text(std::string_view line,
                                   const LineFields& fields) {
  return line.substr(fields.value_offset);
}

// What the parser makes of a line: whether it is used, and which messages
// report it.
enum class Verdict : std::uint8_t {
  kUsable,
  kUsableWithXrefWarning,  // an identifier on a line whose level is not 0
  kBlank,                  // spaces only: dropped without a message
  kLevelNotNumeric,        // the errors drop the line
  kIncompleteRecord,
  kIncompleteIdent,
  // The xref warning, then an error: the line is dropped.
  kXrefWarningThenIncompleteRecord,
  kXrefWarningThenIncompleteIdent,
};

inline bool is_usable(Verdict verdict) {
  return verdict == Verdict::kUsable ||
         verdict == Verdict::kUsableWithXrefWarning;
}

// Writes the messages `verdict` calls for, for the line `line` that is
// record number `record` of the input: the warning and the error, each its
// own two lines (the program, the message and the record number; then the
// line). Writes nothing for a usable line without a warning or a blank one.
void write_message(Verdict verdict, std::int64_t record, std::string_view line,
                   LineOutput& out);

// Where the parser's messages go when they are not written among the output
// (a filter whose output must stay GEDCOM only). Null where they take a
// MessageWriter* means among the output.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;
  // The line `line`, record number `record` of the input, gets the messages
  // `verdict` calls for (a usable line without a warning, or a blank one,
  // none). The view lives only for the call.
  virtual void report(Verdict verdict, std::int64_t record,
                      std::string_view line) = 0;
  // What was reported goes out now: before a read that may wait, at the end.
  virtual void flush() {}
};

// Appends to `text` the messages `verdict` calls for as a filter writes them
// beside its output, each as two lines ended by `line_end`: "quorvale:
// NAME:RECORD: " and the words the output's message has (such as "Error:
// GEDCOM level is not numeric"), then the line indented by two spaces.
void append_message_apart(Verdict verdict, std::int64_t record,
                          std::string_view line, std::string_view name,
                          std::string_view line_end, std::string& text);

// Parses `line`, any line. Fills `fields` for a usable line (as views into
// it) and says what is wrong with any other; writes nothing.
Verdict ged_syntax(std::string_view line, LineFields& fields);

// The 8 bytes at `bytes` as one number, the first byte the lowest.
inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big)
    word = __builtin_bswap64(word);
  return word;
}

// The bytes `c` of `word` (from load_word()): the high bit of each, exact
// for the lowest one (bytes above it may be marked too, never bytes below
// it).
inline std::uint64_t byte_marks(std::uint64_t word, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & (kOnes << 7);
}

// Where the first byte `c` in text[at, size) is, or `size`, 8 bytes at a
// time; `marks` are the byte_marks() of the 8 bytes from `at` on. REQUIRES:
// at <= size, and 8 bytes behind text + size readable.
inline std::size_t find_from(const char* text, std::size_t at,
                             std::size_t size, char c, std::uint64_t marks) {
  for (;;) {
    // The end of the text counts as one.
    if (size - at < 8) marks |= std::uint64_t{0x80} << 8 * (size - at);
    if (marks != 0)
      return at + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
    at += 8;
    marks = byte_marks(load_word(text + at), c);
  }
}

inline std::size_t find_in_buffer(const char* text, std::size_t at,
                                  std::size_t size, char c) {
  return find_from(text, at, size, c, byte_marks(load_word(text + at), c));
}

// Parses `line` as ged_syntax() does. REQUIRES: 8 bytes behind the line's
// end are readable (as in the line input's buffer). The common lines, a
// level of one digit, one space and a tag, or the first line of a record,
// 0 @ID@ TAG, are told from one load of their first 8 bytes and split 8
// bytes at a time; any other goes to ged_syntax().
inline Verdict ged_syntax_in_buffer(std::string_view line,
                                    LineFields& fields) {
  const char* text = line.data();
  std::size_t size = line.size();
  std::uint64_t word = load_word(text);
  unsigned level = word & 0xFF, gap = word >> 8 & 0xFF, next = word >> 16 & 0xFF;
  if (size < 3 || level - '0' > 9 || gap != ' ' || next == ' ')
    return ged_syntax(line, fields);
  std::size_t tag_at = 2;
  std::size_t at;
  fields.xref = {};
  if (next != '@') {
    // The tag's end, from the word already loaded: its first three bytes
    // made no space.
    at = find_from(text, 0, size, ' ', byte_marks(word | 0xFFFFFF, ' '));
  } else {
    // An identifier on level 0, closed, then one space and the tag.
    std::size_t close = find_in_buffer(text, 3, size, '@');
    if (level != '0' || size - close < 3 || text[close + 1] != ' ' ||
        text[close + 2] == ' ')
      return ged_syntax(line, fields);
    fields.xref = std::string_view(text + 3, close - 3);
    tag_at = close + 2;
    at = find_in_buffer(text, tag_at, size, ' ');
  }
  fields.level = std::string_view(text, 1);
  fields.tag = std::string_view(text + tag_at, at - tag_at);
  if (at < size) {
    // The space that ends the tag, and any more before the value.
    ++at;
    while (at < size && text[at] == ' ') ++at;
  }
  fields.value_offset = at;
  return Verdict::kUsable;
}

}  // namespace quorvale
