// The GEDCOM line parser: splits one line into level, cross-reference
// identifier, tag and value, and reports a malformed line on the output among
// the GEDCOM text.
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

// Parses a line that the common case below does not take.
bool ged_syntax_slowly(std::string_view line, std::int64_t record,
                       LineFields& fields, LineOutput& out);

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

// Parses `line`, which is record number `record` of the input. Returns true
// with `fields` filled for a usable line. Returns false for a line to be
// dropped: a line of spaces only silently, any other after writing its error
// message on `out`. A cross-reference identifier on a line whose level is not
// 0 writes a warning and the line is still used.
//
// Inline for the common line, a one-digit level, one space and a tag: it
// needs no message, and its tag's end is found 8 bytes at a time.
inline bool ged_syntax(std::string_view line, std::int64_t record,
                       LineFields& fields, LineOutput& out) {
  const char* text = line.data();
  std::size_t size = line.size();
  if (size < 3 || static_cast<unsigned char>(text[0] - '0') > 9 ||
      text[1] != ' ' || text[2] == ' ' || text[2] == '@')
    return ged_syntax_slowly(line, record, fields, out);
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
  return true;
}

}  // namespace quorvale
