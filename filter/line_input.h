// Buffered line input: reads large blocks from a byte source and hands out
// each line as a view into the buffer. The line feeds are found 64 bytes at a
// time; lines may be of any length, and the buffer grows only while one line
// is longer than it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "filter/byte_io.h"
#include "filter/check.h"
#include "filter/line_feeds.h"

namespace quorvale {

struct Line {
  // The line without its line end: the line feed, and one carriage return
  // just before it (or just before the end of input, for a last line without
  // a line feed) are left out. Every other byte, NUL included, is part of it.
  // It lies in the line input's buffer, with kFeedBlock readable bytes
  // behind it.
  std::string_view text;
};

class LineInput {
 public:
  static constexpr std::size_t kBlock = 1 << 20;

  enum class Status { kLine, kEnd, kError };

  explicit LineInput(ByteSource& source, std::size_t block = kBlock);

  // Reads the next line. Returns kLine with `line` filled (the view lives
  // until the next call or until discard()), kEnd at end of input, or kError
  // when the source fails or memory for a long line runs out; error() then
  // says why. A last line without a line feed is
  // returned like any other.
  Status next(Line& line) {
    while (feeds_ == 0) {
      if (end_ - searched_ < kFeedBlock) return next_slowly(line);
      window_ = searched_;
      // The search reads a whole block: the buffer has that much room past
      // its capacity.
      QUORVALE_CHECK(window_ <= capacity_);
      feeds_ = find_(buffer_.get() + window_);
      searched_ += kFeedBlock;
    }
    std::size_t feed =
        window_ + static_cast<std::size_t>(__builtin_ctzll(feeds_));
    feeds_ &= feeds_ - 1;
    take_line(feed, line);
    return Status::kLine;
  }

  // Hands out every whole line buffered and not handed out yet, as one view
  // from the first line's start to the line feed that ends the last one
  // (empty when no line feed is buffered): the caller splits it, as next()
  // would. The view lives until the next call of any other member; the
  // buffer has kFeedBlock readable bytes behind it.
  std::string_view take_whole_lines();

  // Reads the next line as typed at a prompt: as next() does, except that a
  // carriage return not followed by a line feed ends the line too (a stream
  // with CR line ends has no line feed until its end). A CR LF ends one
  // line even when its LF comes in a later read: the next read from the
  // source drops it. An LF CR ends one line when the line after it ends in
  // LF CR too: see take_typed_line_return().
  Status next_typed_line(Line& line);

  // After a typed line that an LF ended: takes a CR that stands first in
  // what is unread, as part of that line's end, when the first line end
  // after it is an LF CR as well (a stream whose lines all end in LF CR);
  // reads ahead as far as that line end to tell. Otherwise, or once done,
  // does nothing, so that a file's own first CR is never taken. Called
  // before the next typed line and before the form of the input is told.
  void take_typed_line_return();

  // Takes a UTF-8 byte-order mark (EF BB BF) off the front of what is still
  // unread, if one stands there. Returns the three bytes as a view into the
  // buffer (valid like a line) or an empty view; nothing is taken otherwise.
  std::string_view take_byte_order_mark();

  // The bytes still unread, after reading until at least `at_least` of them
  // are buffered or the input ends or fails. The view lives until the next
  // call of any other member.
  std::string_view peek(std::size_t at_least);

  // Reads past the lines handed out: first the bytes still buffered, then
  // straight from the source. Results as ByteSource::read. For a reader that
  // takes the rest of the input over: next() must not be called afterwards.
  ReadResult read_rest(char* buffer, std::size_t capacity);

  // Forgets everything read ahead, so that reading starts afresh from the
  // source (after the descriptor behind it has been pointed elsewhere).
  void discard();
  // discard(), and gives back what the buffer grew beyond the size it was
  // made with (for a long line). Throws std::bad_alloc if even that size
  // can no longer be had.
  void discard_and_shrink();
  // discard(), and gives the whole buffer back until remake_buffer(),
  // which makes it anew (and throws std::bad_alloc if it cannot). Nothing
  // else may be called in between.
  void give_back_buffer();
  void remake_buffer();
  bool buffer_given_back() const { return capacity_ == 0; }

  // Has the source call `hook` before each read that may wait for data, or
  // no longer (null): see ByteSource::call_before_waiting().
  void call_before_waiting(BeforeWaiting* hook) {
    source_.call_before_waiting(hook);
  }

  // Has the buffer call `hook` before it grows for a long line, or no
  // longer (null).
  void call_before_growing(BeforeGrowing* hook) { before_growing_ = hook; }

  quorvale::Status error() const { return error_; }

  // The bytes read ahead and not handed out yet. Valid until the next call.
  std::string_view unread() const {
    return std::string_view(buffer_.get() + begin_, end_ - begin_);
  }
  // True once the source has said it has no more (its end or a failure).
  bool source_done() const { return at_end_ || failed_; }

 private:
  // Hands out the line that ends at the line feed at `feed`.
  void take_line(std::size_t feed, Line& line) {
    const char* data = buffer_.get();
    bool has_return = feed > begin_ && data[feed - 1] == '\r';
    line.text = std::string_view(data + begin_, feed - begin_ - has_return);
    begin_ = feed + 1;
  }

  // next() when fewer than 64 unsearched bytes are buffered: searches them,
  // refills, or hands out a last line without a line feed.
  Status next_slowly(Line& line);
  // Moves the unread bytes to the front, grows the buffer when it is full,
  // and reads once more. Returns false at end of input or on failure.
  bool refill();

  ByteSource& source_;
  LineFeedFinder find_;
  std::size_t block_;  // the buffer's capacity when made
  std::size_t capacity_;
  // capacity_ bytes and, behind them, room for the search to read a whole
  // block past the last byte read; all of it initialised.
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;     // first unread byte
  std::size_t end_ = 0;       // one past the last byte read
  std::size_t searched_ = 0;  // the line feeds before this are known
  std::size_t window_ = 0;    // where the block of `feeds_` starts
  std::uint64_t feeds_ = 0;   // line feeds in that block not yet handed out
  bool at_end_ = false;
  bool failed_ = false;
  // A typed line ended at a CR that was the last byte read: an LF that
  // comes first in the next read belongs to it.
  bool line_feed_may_follow_ = false;
  // A typed line ended at an LF: a CR that follows may belong to it.
  bool return_may_follow_ = false;
  BeforeGrowing* before_growing_ = nullptr;
  quorvale::Status error_;
};

}  // namespace quorvale
