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

}  // namespace quorvale
