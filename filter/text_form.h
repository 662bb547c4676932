// The form of the filter's input: its encoding and which bytes end its lines,
// decided once from its first bytes. Everything after that (decoding, line
// splitting, encoding of the output) follows the form chosen here.
#pragma once

#include <string_view>

namespace quorvale {

enum class Encoding { kEightBit, kUtf16LittleEndian, kUtf16BigEndian };

enum class LineEnds {
  // Only a line feed ends a line; one carriage return before it is dropped.
  kLineFeed,
  // A carriage return, a line feed, and the pairs CR LF and LF CR each end
  // one line.
  kEvery,
};

struct TextForm {
  Encoding encoding = Encoding::kEightBit;
  LineEnds line_ends = LineEnds::kLineFeed;
  // What ends the first line, a byte for each code unit: "\n", "\r\n",
  // "\r" or "\n\r" ("\n" when no line has an end).
  std::string_view line_end = "\n";

  // True for 8-bit text whose lines end in LF or CR LF, which the filter
  // reads as it comes.
  bool plain() const {
    return encoding == Encoding::kEightBit && line_ends == LineEnds::kLineFeed;
  }
  bool operator==(const TextForm&) const = default;
};

// Decides the form from the first bytes of the input, `first`. Returns false
// when they are too few to tell and more may follow (`complete` false);
// given all the input there is (`complete` true), it always decides.
//   Encoding: FF FE, or "0" 00 after any units LF 00, CR 00, space 00 (a
//   blank or indented start), is UTF-16 little-endian; FE FF, or 00 "0"
//   after any units 00 LF, 00 CR, 00 space, big-endian; anything else 8-bit
//   text.
//   Line ends, from the first CR or LF (code units for UTF-16): a CR followed
//   by anything but LF, or an LF followed by a CR, means kEvery; otherwise
//   (no line end at all included) kLineFeed. The first line's end is that
//   CR or LF, with the LF after a CR or the CR after an LF; a CR or LF last
//   in a complete input is that unit alone.
bool detect_text_form(std::string_view first, bool complete, TextForm& form);

// Whether an input's first line begins as a GEDCOM line does, told from its
// first bytes `first` (`complete`: all the input there is).
enum class FirstLine { kGedcom, kOther, kUndecided };

// A GEDCOM line: after a byte-order mark (UTF-8, or UTF-16 in either byte
// order) or in UTF-16 without one, spaces, then one or more digits, then a
// space or the line's end (a CR or an LF, or the end of the input).
// kUndecided when more bytes may change the answer; given all the input,
// it always decides.
FirstLine first_line_kind(std::string_view first, bool complete);

}  // namespace quorvale
