// The GEDCOM line parser: splits one line into level, cross-reference
// identifier, tag and value, and says what is wrong with a malformed line;
// write_message() reports it on the output among the GEDCOM text.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Parses a line that the common case below does not take.
Verdict ged_syntax_slowly(std::string_view line, LineFields& fields);

// The index of the first space among the 8 bytes at `bytes`, or 8 when there
// is none.
inline std::size_t first_space(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  // The first byte in memory becomes the lowest.
  if constexpr (std::endian::native == std::endian::big)
    word = __builtin_bswap64(word);
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kSpaces = kOnes * ' ';
  std::uint64_t x = word ^ kSpaces;  // a space becomes a zero byte
  // Exact for the lowest zero byte: bytes above it may be marked wrongly,
  // never bytes below it.
  std::uint64_t zeros = (x - kOnes) & ~x & (kOnes << 7);
  if (zeros == 0) return 8;
  return static_cast<std::size_t>(__builtin_ctzll(zeros)) / 8;
}

// Parses `line`. Fills `fields` for a usable line (as views into it) and
// says what is wrong with any other; writes nothing.
//
// Inline for the common line, a one-digit level, one space and a tag: it is
// usable without a warning, and its tag's end is found 8 bytes at a time.
inline Verdict ged_syntax(std::string_view line, LineFields& fields) {
  const char* text = line.data();
  std::size_t size = line.size();
  if (size < 3 || static_cast<unsigned char>(text[0] - '0') > 9 ||
      text[1] != ' ' || text[2] == ' ' || text[2] == '@')
    return ged_syntax_slowly(line, fields);
  std::size_t at = 3;
  while (at + 8 <= size) {
    std::size_t space = first_space(text + at);
    at += space;
    if (space < 8) break;
  }
  while (at < size && text[at] != ' ') ++at;
  fields.level = std::string_view(text, 1);
  fields.xref = {};
  fields.tag = std::string_view(text + 2, at - 2);
  if (at < size) {
    // The space that ends the tag, and any more before the value.
    ++at;
    while (at < size && text[at] == ' ') ++at;
  }
  fields.value_offset = at;
  return Verdict::kUsable;
}

}  // namespace quorvale
