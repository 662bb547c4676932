#include "filter/text_form.h"

#include <cstddef>

namespace quorvale {
namespace {

Encoding detect_encoding(std::string_view first) {
  if (first.starts_with("\xFF\xFE") ||
      first.starts_with(std::string_view("0\0", 2)))
    return Encoding::kUtf16LittleEndian;
  if (first.starts_with("\xFE\xFF") || first.starts_with(std::string_view("\0"
                                                                          "0",
                                                                          2)))
    return Encoding::kUtf16BigEndian;
  return Encoding::kEightBit;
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
  if (first.size() < 2 && !complete) return false;
  form.encoding = detect_encoding(first);
  form.line_ends = LineEnds::kLineFeed;
  Units units(first, form.encoding);
  for (std::size_t i = 0; i < units.size(); ++i) {
    unsigned unit = units[i];
    if (unit != '\r' && unit != '\n') continue;
    if (i + 1 == units.size()) return complete;  // a line end at the very end
    unsigned next = units[i + 1];
    if ((unit == '\r' && next != '\n') || (unit == '\n' && next == '\r'))
      form.line_ends = LineEnds::kEvery;
    return true;
  }
  return complete;
}

}  // namespace quorvale
