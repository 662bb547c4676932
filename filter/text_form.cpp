#include "filter/text_form.h"

#include <cstddef>

namespace quorvale {
namespace {

// A blank line or an indented first line may come before the "0" that starts
// a GEDCOM file. So many blank units in a row are UTF-16 by themselves (8-bit
// text holds no NULs between its line ends); deciding there keeps the bytes
// looked at few.
constexpr std::size_t kMostBlankUnits = std::size_t{1} << 15;

enum class Verdict { kYes, kNo, kMoreNeeded };

// Whether `first` starts as UTF-16 without a mark in the byte order given:
// units of LF, CR or space, then a "0".
Verdict starts_as_utf16(std::string_view first, bool big_endian) {
  for (std::size_t at = 0; at + 2 <= first.size(); at += 2) {
    if (at / 2 == kMostBlankUnits) return Verdict::kYes;
    char unit = first[at + big_endian], zero = first[at + !big_endian];
    if (zero != '\0') return Verdict::kNo;
    if (unit == '0') return Verdict::kYes;
    if (unit != '\n' && unit != '\r' && unit != ' ') return Verdict::kNo;
  }
  return Verdict::kMoreNeeded;
}

// Returns false when more bytes may change the answer.
bool detect_encoding(std::string_view first, bool complete,
                     Encoding& encoding) {
  encoding = Encoding::kEightBit;
  if (first.starts_with("\xFF\xFE")) {
    encoding = Encoding::kUtf16LittleEndian;
  } else if (first.starts_with("\xFE\xFF")) {
    encoding = Encoding::kUtf16BigEndian;
  } else if (first.size() < 2) {
    return complete;
  } else {
    Verdict little = starts_as_utf16(first, false);
    Verdict big = starts_as_utf16(first, true);
    if (little == Verdict::kYes) {
      encoding = Encoding::kUtf16LittleEndian;
    } else if (big == Verdict::kYes) {
      encoding = Encoding::kUtf16BigEndian;
    } else if (little == Verdict::kMoreNeeded || big == Verdict::kMoreNeeded) {
      return complete;
    }
  }
  return true;
}

// The code units of `bytes` in `encoding`; a last odd byte of UTF-16 text is
// no unit.
class Units {
 public:
  Units(std::string_view bytes, Encoding encoding)
      : bytes_(bytes),
        width_(encoding == Encoding::kEightBit ? 1 : 2),
        big_endian_(encoding == Encoding::kUtf16BigEndian) {}

  std::size_t size() const { return bytes_.size() / width_; }
  unsigned operator[](std::size_t i) const {
    auto byte = [&](std::size_t at) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes_[at]));
    };
    if (width_ == 1) return byte(i);
    unsigned low = byte(2 * i + big_endian_), high = byte(2 * i + !big_endian_);
    return high << 8 | low;
  }

 private:
  std::string_view bytes_;
  std::size_t width_;
  bool big_endian_;
};

}  // namespace

bool detect_text_form(std::string_view first, bool complete, TextForm& form) {
  if (!detect_encoding(first, complete, form.encoding)) return false;
  form.line_ends = LineEnds::kLineFeed;
  form.line_end = "\n";
  Units units(first, form.encoding);
  for (std::size_t i = 0; i < units.size(); ++i) {
    unsigned unit = units[i];
    if (unit != '\r' && unit != '\n') continue;
    if (i + 1 == units.size()) {  // a line end at the very end
      form.line_end = unit == '\r' ? "\r" : "\n";
      return complete;
    }
    unsigned next = units[i + 1];
    if (unit == '\r') {
      form.line_ends = next == '\n' ? LineEnds::kLineFeed : LineEnds::kEvery;
      form.line_end = next == '\n' ? "\r\n" : "\r";
    } else {
      form.line_ends = next == '\r' ? LineEnds::kEvery : LineEnds::kLineFeed;
      form.line_end = next == '\r' ? "\n\r" : "\n";
    }
    return true;
  }
  return complete;
}

FirstLine first_line_kind(std::string_view first, bool complete) {
  using namespace std::string_view_literals;
  // A mark, or the start of one, decides the units that follow.
  for (std::string_view mark : {"\xEF\xBB\xBF"sv, "\xFF\xFE"sv, "\xFE\xFF"sv}) {
    if (first.size() < mark.size() && mark.starts_with(first) && !complete)
      return FirstLine::kUndecided;
  }
  std::size_t width = 1;
  bool big_endian = false;
  std::size_t at = 0;
  auto is_unit = [](char c) { return c == ' ' || (c >= '0' && c <= '9'); };
  if (first.starts_with("\xEF\xBB\xBF")) {
    at = 3;
  } else if (first.starts_with("\xFF\xFE") || first.starts_with("\xFE\xFF")) {
    at = 2;
    width = 2;
    big_endian = first[0] == '\xFE';
  } else if (first.size() < 2 && !complete) {
    // One byte: a space or a digit may be the first of a UTF-16 unit.
    if (first.empty() || first[0] == '\0' || is_unit(first[0]))
      return FirstLine::kUndecided;
    return FirstLine::kOther;
  } else if (first.size() >= 2 && first[1] == '\0' && is_unit(first[0])) {
    width = 2;
  } else if (first.size() >= 2 && first[0] == '\0' && is_unit(first[1])) {
    width = 2;
    big_endian = true;
  }
  // The units from `at` on: spaces, digits, then a space or the line's end.
  std::size_t digits = 0;
  for (;; at += width) {
    if (first.size() - at < width) {
      if (!complete) return FirstLine::kUndecided;
      return digits > 0 ? FirstLine::kGedcom : FirstLine::kOther;
    }
    char unit = first[at];
    if (width == 2) {
      char high = big_endian ? first[at] : first[at + 1];
      unit = big_endian ? first[at + 1] : first[at];
      if (high != '\0') return FirstLine::kOther;
    }
    if (unit >= '0' && unit <= '9') {
      ++digits;
    } else if (unit == ' ') {
      if (digits > 0) return FirstLine::kGedcom;
    } else {
      return digits > 0 && (unit == '\r' || unit == '\n') ? FirstLine::kGedcom
                                                           : FirstLine::kOther;
    }
  }
}

}  // namespace quorvale
