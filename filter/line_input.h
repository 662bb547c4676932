// Buffered line input: reads large blocks from a byte source and hands out
// each line as a view into the buffer. Lines may be of any length; the buffer
// grows only while one line is longer than it.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "filter/byte_io.h"

namespace quorvale {

struct Line {
  // The line without its line end: the line feed, and one carriage return
  // just before it (or just before the end of input, for a last line without
  // a line feed) are left out. Every other byte, NUL included, is part of it.
  std::string_view text;
  // True when a lone line feed follows `text` in the buffer, so that `text`
  // and its line end can be passed on as one run of input bytes.
  bool newline_follows = false;
};

// Told just before the buffer's contents move, so that whoever holds views
// into it can write them out or copy them.
class RefillObserver {
 public:
  virtual ~RefillObserver() = default;
  virtual void before_refill() = 0;
};

class LineInput {
 public:
  static constexpr std::size_t kBlock = 1 << 20;

  enum class Status { kLine, kEnd, kError };

  explicit LineInput(ByteSource& source, std::size_t block = kBlock);

  // Reads the next line. Returns kLine with `line` filled (views live until
  // the next call or until discard()), kEnd at end of input, or kError when
  // the source fails; error() then holds the system's error code. A last
  // line without a line feed is returned like any other.
  Status next(Line& line) {
    // The usual case, a whole line in the buffer, is taken here at once.
    char* data = buffer_.get();
    std::size_t from = begin_ + scanned_;
    auto* feed = static_cast<char*>(std::memchr(data + from, '\n', end_ - from));
    return feed != nullptr ? take_line(feed, line) : next_slowly(line);
  }

  // Takes a UTF-8 byte-order mark (EF BB BF) off the front of what is still
  // unread, if one stands there. Returns the three bytes as a view into the
  // buffer (valid like a line) or an empty view.
  std::string_view take_byte_order_mark();

  // Forgets everything read ahead, so that reading starts afresh from the
  // source (after the descriptor behind it has been pointed elsewhere).
  void discard();

  void set_observer(RefillObserver* observer) { observer_ = observer; }
  int error() const { return error_; }

 private:
  // Hands out the line that ends at the line feed `feed` in the buffer.
  Status take_line(const char* feed, Line& line) {
    const char* data = buffer_.get();
    std::size_t stop = static_cast<std::size_t>(feed - data);
    bool has_return = stop > begin_ && data[stop - 1] == '\r';
    line.text = std::string_view(data + begin_, stop - begin_ - has_return);
    line.newline_follows = !has_return;
    begin_ = stop + 1;
    scanned_ = 0;
    return Status::kLine;
  }

  // next() when the buffer holds no whole line: refills it, or hands out a
  // last line without a line feed.
  Status next_slowly(Line& line);
  // Moves the unread bytes to the front, grows the buffer when it is full,
  // and reads once more. Returns false at end of input or on failure.
  bool refill();

  ByteSource& source_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line feed
  std::size_t end_ = 0;      // one past the last byte read
  bool at_end_ = false;
  bool failed_ = false;
  int error_ = 0;
  RefillObserver* observer_ = nullptr;
};

}  // namespace quorvale
