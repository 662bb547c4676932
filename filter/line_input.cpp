#include "filter/line_input.h"

#include <cstring>

namespace quorvale {

LineInput::LineInput(ByteSource& source, std::size_t block)
    : source_(source), capacity_(block), buffer_(new char[block]) {}

LineInput::Status LineInput::next_slowly(Line& line) {
  for (;;) {
    // No line feed in what is buffered: read on, or end with what is left.
    scanned_ = end_ - begin_;
    if (at_end_ || failed_ || !refill()) {
      if (failed_) return Status::kError;
      if (begin_ == end_) return Status::kEnd;
      std::size_t size = end_ - begin_;
      if (buffer_[end_ - 1] == '\r') --size;
      line.text = std::string_view(buffer_.get() + begin_, size);
      line.newline_follows = false;
      begin_ = end_;
      scanned_ = 0;
      return Status::kLine;
    }
    char* data = buffer_.get();
    std::size_t from = begin_ + scanned_;
    auto* feed = static_cast<char*>(std::memchr(data + from, '\n', end_ - from));
    if (feed != nullptr) return take_line(feed, line);
  }
}

std::string_view LineInput::take_byte_order_mark() {
  static constexpr char kMark[] = "\xEF\xBB\xBF";
  for (;;) {
    std::size_t have = end_ - begin_;
    std::size_t compare = have < 3 ? have : 3;
    if (std::memcmp(buffer_.get() + begin_, kMark, compare) != 0) return {};
    if (have >= 3) break;
    if (at_end_ || failed_ || !refill()) return {};
  }
  std::string_view mark(buffer_.get() + begin_, 3);
  begin_ += 3;
  scanned_ = scanned_ >= 3 ? scanned_ - 3 : 0;
  return mark;
}

void LineInput::discard() {
  begin_ = scanned_ = end_ = 0;
  at_end_ = failed_ = false;
  error_ = 0;
}

bool LineInput::refill() {
  if (observer_ != nullptr) observer_->before_refill();
  std::size_t unread = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    begin_ = 0;
    end_ = unread;
  }
  if (end_ == capacity_) {
    std::size_t grown = capacity_ * 2;
    std::unique_ptr<char[]> larger(new char[grown]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  long got = source_.read(buffer_.get() + end_, capacity_ - end_, error_);
  if (got < 0) {
    failed_ = true;
    return false;
  }
  if (got == 0) {
    at_end_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

}  // namespace quorvale
