// Buffered output: one flat buffer, written to the sink in large blocks. The
// line written last may be held at the end of the buffer, not yet committed:
// it waits there until it is released, and text can still be written ahead
// of it, at the cost of that text's own length however long the held line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "filter/byte_io.h"
#include "filter/check.h"
#include "filter/line_end.h"

namespace quorvale {

// Copies the `size` bytes at `from` to `to` (which do not overlap) and
// returns the end of the copy. A piece of up to 64 bytes, one line as most
// are, is copied in place by a few loads and stores that overlap where the
// size needs, without a call: the C library Windows programs use copies
// such pieces byte by byte at their ends.
inline char* copy_piece(const char* from, std::size_t size, char* to) {
  struct Bytes16 {
    char bytes[16];
  };
  struct Bytes8 {
    char bytes[8];
  };
  if (size > 64) {
    std::memcpy(to, from, size);
  } else if (size > 32) {
    Bytes16 a, b, c, d;
    std::memcpy(&a, from, 16);
    std::memcpy(&b, from + 16, 16);
    std::memcpy(&c, from + size - 32, 16);
    std::memcpy(&d, from + size - 16, 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + 16, &b, 16);
    std::memcpy(to + size - 32, &c, 16);
    std::memcpy(to + size - 16, &d, 16);
  } else if (size > 16) {
    Bytes16 a, b;
    std::memcpy(&a, from, 16);
    std::memcpy(&b, from + size - 16, 16);
    std::memcpy(to, &a, 16);
    std::memcpy(to + size - 16, &b, 16);
  } else if (size >= 8) {
    Bytes8 a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + size - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + size - 8, &b, 8);
  } else if (size >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + size - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + size - 4, &b, 4);
  } else if (size > 0) {
    char a = from[0], b = from[size / 2], c = from[size - 1];
    to[0] = a;
    to[size / 2] = b;
    to[size - 1] = c;
  }
  return to + size;
}

class LineOutput {
 public:
  static constexpr std::size_t kBlock = 1 << 19;

  explicit LineOutput(ByteSink& sink, std::size_t block = kBlock);

  // Copies `text` into the buffer, after everything written so far (the held
  // line included).
  void put(std::string_view text) {
    if (text.size() <= capacity_ - used_) {
      // std::copy, not memcpy: an empty view may hold no pointer at all.
      std::copy(text.begin(), text.end(), buffer_.get() + used_);
      used_ += text.size();
    } else {
      put_slowly(text);
    }
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  void end_line() {
    if (sizeof line_end_bytes_ <= capacity_ - used_) {
      // Stored whole, as hold() stores it: one fixed-size store.
      std::memcpy(buffer_.get() + used_, &line_end_bytes_,
                  sizeof line_end_bytes_);
      used_ += line_end_size_;
    } else {
      put(line_end());
    }
  }
  // Copies `text`, each line feed in it written as the line end.
  void put_lines(std::string_view text);

  // Room for a short piece written in place (see Room): where `size` more
  // bytes go at the end of the buffer, or null when fewer are left (then
  // the piece goes through put(), which makes room). What is written there
  // is output once commit() is given its end.
  char* room(std::size_t size) {
    return size <= capacity_ - used_ ? buffer_.get() + used_ : nullptr;
  }
  // REQUIRES: `end` lies in the room room() handed out last, at or after
  // its start, and nothing was written since but in that room.
  void commit(const char* end) {
    QUORVALE_CHECK(end >= buffer_.get() + used_ &&
                   end <= buffer_.get() + capacity_);
    used_ = static_cast<std::size_t>(end - buffer_.get());
  }
  // The room the line end takes in place, whatever its size: it is stored
  // whole.
  static constexpr std::size_t kLineEndRoom = sizeof(std::uint16_t);
  // Writes the line end at `at`, where kLineEndRoom bytes are free, and
  // returns where it ends.
  char* put_line_end(char* at) const {
    std::memcpy(at, &line_end_bytes_, sizeof line_end_bytes_);
    return at + line_end_size_;
  }

  // The line end that end_line(), hold() and put_lines() write: the
  // platform's own (kLineEnd) until it is set. REQUIRES: `end` is 1 or 2
  // bytes.
  void set_line_end(std::string_view end) {
    QUORVALE_CHECK(end.size() == 1 || end.size() == 2);
    line_end_size_ = end.size();
    line_end_bytes_ = 0;
    std::memcpy(&line_end_bytes_, end.data(), end.size());
  }
  std::string_view line_end() const {
    return {reinterpret_cast<const char*>(&line_end_bytes_), line_end_size_};
  }

  // Writes `line` and a line end as the held line. REQUIRES: none is held.
  void hold(std::string_view line) {
    QUORVALE_CHECK(!holding_);
    held_ = used_;
    holding_ = true;
    if (line.size() + sizeof line_end_bytes_ <= capacity_ - used_) {
      // The common case: one check of the room left for both, and the line
      // end stored whole (a byte past a one-byte end is only room).
      char* at = copy_piece(line.data(), line.size(), buffer_.get() + used_);
      std::memcpy(at, &line_end_bytes_, sizeof line_end_bytes_);
      used_ += line.size() + line_end_size_;
    } else {
      put(line);
      end_line();
    }
  }
  // Marks the end of the buffer as a held line of no bytes: what is written
  // ahead of it goes before that point, as before a line waiting there.
  // REQUIRES: none is held.
  void hold_nothing() {
    QUORVALE_CHECK(!holding_);
    held_ = used_;
    holding_ = true;
  }
  // The held line with its line end, or an empty view. Valid until the next
  // write.
  std::string_view held() const {
    return holding_ ? std::string_view(buffer_.get() + held_, used_ - held_)
                    : std::string_view();
  }
  // Where text written ahead of the held line would go now, counted in the
  // bytes that go out from the start of the buffer: just before the held
  // line, or the end of the buffer when none is held.
  std::size_t insertion_point() const {
    return holding_ ? held_ + aside_used_ : used_;
  }
  // Forgets the held line, if any; text written ahead of it stays.
  void drop_held();
  // Commits the held line, if any: it goes out with the text before it.
  void release() {
    if (aside_used_ != 0) [[unlikely]]
      put_aside_back();
    holding_ = false;
  }
  bool holding() const { return holding_; }

  // What is written between begin_ahead() and end_ahead() goes ahead of the
  // held line (all of it when none is held).
  void begin_ahead() { ahead_ = used_; }
  void end_ahead() {
    if (holding_ && used_ != ahead_) move_ahead();
    ahead_ = kNone;
  }
  // Room for the text set aside ahead of a long held line: when it is full,
  // what lies before the held line is written out.
  static constexpr std::size_t kAside = 1 << 16;

  // Writes everything committed. Returns false once any write has failed;
  // after a failure nothing more is written and error() says why.
  bool flush();
  // Writes everything committed through the sink and every layer behind it,
  // so that it reaches its end now, as before the program waits for input.
  // Returns false as flush() does.
  bool push();

  // Where the output goes, for a writer that takes over from this one once
  // it is flushed.
  ByteSink& sink() const { return sink_; }

  // The count of bytes buffered, not yet written.
  std::size_t size() const { return used_; }
  // The count of bytes handed to the sink since the start (or discard()).
  std::size_t written() const { return written_; }
  // What flush() would write now, in two parts: the bytes committed and not
  // yet written, then the text set aside ahead of the held line. Valid until
  // the next write.
  std::string_view committed() const {
    return std::string_view(buffer_.get(),
                            holding_ ? std::min(held_, ahead_) : used_);
  }
  std::string_view set_aside() const {
    return std::string_view(aside_.get(), aside_used_);
  }
  // Forgets everything buffered, the held line included.
  void discard() {
    used_ = held_ = aside_used_ = written_ = 0;
    ahead_ = kNone;
    holding_ = false;
  }
  // discard(), and gives back what the buffer grew beyond the size it was
  // made with (for a long held line). Throws std::bad_alloc if even that
  // size can no longer be had.
  void discard_and_shrink();
  // discard(), and gives the buffer back until remake_buffer(), which
  // makes it anew (and throws std::bad_alloc if it cannot). Nothing else
  // may be called in between.
  void give_back_buffer();
  void remake_buffer();

  // Has the buffer call `hook` before it grows for a long held line, or no
  // longer (null).
  void call_before_growing(BeforeGrowing* hook) { before_growing_ = hook; }

  bool failed() const { return !error_.ok(); }
  Status error() const { return error_; }
  // Forgets an earlier failure (the descriptor now leads somewhere else).
  void clear_failure() { error_ = {}; }

 private:
  // put() when the text does not fit in the room left.
  void put_slowly(std::string_view text);
  // Puts the text after ahead_ in front of the held line: it changes places
  // with a held line no longer than itself, and is set aside, to go in front
  // of a longer one when that is released or flushed.
  void move_ahead();
  // Copies the text set aside in front of the held line.
  void put_aside_back();
  // Makes room for `size` more bytes (growing the buffer while a long
  // held line and what goes ahead of it fill it). Throws std::bad_alloc
  // when memory runs out, with the output unchanged.
  void grow(std::size_t size);

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  static std::uint16_t initial_line_end() {
    std::uint16_t bytes = 0;
    std::memcpy(&bytes, kLineEnd.data(), kLineEnd.size());
    return bytes;
  }

  ByteSink& sink_;
  std::size_t block_;  // the buffer's capacity when made
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t held_ = 0;       // where the held line starts, while holding_
  std::size_t ahead_ = kNone;  // where the text to go ahead of it starts
  std::size_t written_ = 0;    // bytes handed to the sink
  bool holding_ = false;
  // Text that goes between the committed text and the held line, kept apart
  // so that a long held line is not moved for each piece written ahead of it.
  std::size_t aside_capacity_;
  std::unique_ptr<char[]> aside_;
  std::size_t aside_used_ = 0;
  BeforeGrowing* before_growing_ = nullptr;
  Status error_;  // the first failed write's
  // The line end: its bytes in memory order, stored with one 2-byte copy,
  // and their count (1 or 2).
  std::uint16_t line_end_bytes_ = initial_line_end();
  std::size_t line_end_size_ = kLineEnd.size();
};

// A short piece of output, such as a rewritten line, written straight into
// the output's buffer: one check of the room for the whole piece, then each
// part copied without one. Its put() and end_line() write what LineOutput's
// do, so that one writer serves both.
class Room {
 public:
  // Room for `size` bytes at the end of `out`'s buffer; fits() is false when
  // fewer are left, and then nothing may be written through it.
  Room(LineOutput& out, std::size_t size)
      : out_(out), at_(out.room(size)), end_(at_ + (at_ ? size : 0)) {}
  bool fits() const { return at_ != nullptr; }

  // REQUIRES: fits(), and the parts written so far and `text` take at most
  // the size asked for (a line end counts LineOutput::kLineEndRoom).
  void put(std::string_view text) {
    QUORVALE_CHECK(text.size() <= static_cast<std::size_t>(end_ - at_));
    if (text.size() <= kShort)
      copy_short(text.data(), text.size());
    else
      at_ = std::copy(text.begin(), text.end(), at_);
  }
  void put(char c) {
    QUORVALE_CHECK(at_ < end_);
    *at_++ = c;
  }
  void end_line() {
    QUORVALE_CHECK(LineOutput::kLineEndRoom <=
                   static_cast<std::size_t>(end_ - at_));
    at_ = out_.put_line_end(at_);
  }
  // Makes what was written output, after everything written before it.
  void commit() { out_.commit(at_); }

 private:
  // The parts of a rewritten line are mostly short: a date, a word, a name.
  static constexpr std::size_t kShort = 16;

  // Copies `size` bytes, kShort at most, without a call: two copies of a
  // fixed size that meet or overlap in the middle. Nothing outside the
  // text is read or written.
  void copy_short(const char* text, std::size_t size) {
    if (size >= 8) {
      copy_both_ends<std::uint64_t>(text, size);
    } else if (size >= 4) {
      copy_both_ends<std::uint32_t>(text, size);
    } else if (size > 0) {
      at_[0] = text[0];
      at_[size / 2] = text[size / 2];
      at_[size - 1] = text[size - 1];
    }
    at_ += size;
  }
  // REQUIRES: sizeof(Word) <= size <= 2 * sizeof(Word).
  template <typename Word>
  void copy_both_ends(const char* text, std::size_t size) {
    Word head, tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + size - sizeof tail, sizeof tail);
    std::memcpy(at_, &head, sizeof head);
    std::memcpy(at_ + size - sizeof tail, &tail, sizeof tail);
  }

  LineOutput& out_;
  char* at_;
  char* end_;
};

}  // namespace quorvale
