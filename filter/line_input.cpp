#include "filter/line_input.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quorvale {
namespace {

std::unique_ptr<char[]> new_buffer(std::size_t capacity) {
  return std::unique_ptr<char[]>(new char[capacity + kFeedBlock]());
}

}  // namespace

LineInput::LineInput(ByteSource& source, std::size_t block)
    : source_(source),
      find_(line_feed_finder()),
      block_(block),
      capacity_(block),
      buffer_(new_buffer(block)) {}

LineInput::Status LineInput::next_slowly(Line& line) {
  for (;;) {
    std::size_t size = end_ - searched_;
    if (size >= kFeedBlock) return next(line);
    if (size > 0) {
      // A short block at the end of what is buffered: the bytes behind it
      // are searched too, and their feeds left out.
      window_ = searched_;
      QUORVALE_CHECK(window_ <= capacity_);
      feeds_ =
          find_(buffer_.get() + window_) & ((std::uint64_t{1} << size) - 1);
      searched_ = end_;
      if (feeds_ != 0) return next(line);
    }
    if (at_end_ || failed_ || !refill()) {
      if (failed_) return Status::kError;
      if (begin_ == end_) return Status::kEnd;
      std::size_t size = end_ - begin_;
      if (buffer_[end_ - 1] == '\r') --size;
      line.text = std::string_view(buffer_.get() + begin_, size);
      begin_ = searched_ = end_;
      return Status::kLine;
    }
  }
}

LineInput::Status LineInput::next_typed_line(Line& line) {
  take_typed_line_return();
  // The line feeds found ahead are found again from where this line ends.
  feeds_ = 0;
  searched_ = begin_;
  std::size_t scanned = 0;  // bytes from begin_ on that end no line
  for (;;) {
    const char* data = buffer_.get();
    for (std::size_t at = begin_ + scanned; at < end_; ++at) {
      if (data[at] != '\n' && data[at] != '\r') continue;
      std::size_t after = at + 1;
      return_may_follow_ = data[at] == '\n';
      if (data[at] == '\r') {
        if (after < end_) {
          after += data[after] == '\n';
        } else {
          line_feed_may_follow_ = !at_end_ && !failed_;
        }
      }
      line.text = std::string_view(data + begin_, at - begin_);
      begin_ = searched_ = after;
      return Status::kLine;
    }
    scanned = end_ - begin_;
    if (at_end_ || failed_ || !refill()) {
      if (failed_) return Status::kError;
      if (begin_ == end_) return Status::kEnd;
      line.text = std::string_view(buffer_.get() + begin_, end_ - begin_);
      begin_ = searched_ = end_;
      return Status::kLine;
    }
  }
}

void LineInput::take_typed_line_return() {
  if (!return_may_follow_) return;
  return_may_follow_ = false;
  // One byte first: typed at a terminal, the next line may not have come.
  for (std::size_t want = 1;;) {
    std::string_view rest = peek(want);
    if (rest.empty() || rest[0] != '\r') return;
    std::size_t end = rest.find_first_of("\r\n", 1);
    if (end != std::string_view::npos && end + 1 < rest.size()) {
      if (rest[end] == '\n' && rest[end + 1] == '\r') {
        ++begin_;
        // A CR is no line feed: nothing found so far is lost.
        if (searched_ < begin_) searched_ = begin_;
      }
      return;
    }
    // Fewer bytes than asked for: the input ended (or failed) before the
    // line end could be told.
    if (rest.size() < want) return;
    want = rest.size() * 2;
  }
}

std::string_view LineInput::take_whole_lines() {
  std::string_view unread(buffer_.get() + begin_, end_ - begin_);
  std::size_t last = unread.rfind('\n');
  if (last == std::string_view::npos) return {};
  begin_ += last + 1;
  // The line feeds after them are found again.
  feeds_ = 0;
  searched_ = begin_;
  return unread.substr(0, last + 1);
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
  // The mark holds no line feed: nothing found so far is lost.
  if (searched_ < begin_) searched_ = begin_;
  return mark;
}

std::string_view LineInput::peek(std::size_t at_least) {
  if (end_ - begin_ < at_least) {
    // The line feeds found ahead are forgotten (refill() moves the bytes),
    // and found again from begin_ on.
    feeds_ = 0;
    searched_ = begin_;
    while (end_ - begin_ < at_least && !at_end_ && !failed_ && refill()) {
    }
  }
  return {buffer_.get() + begin_, end_ - begin_};
}

ReadResult LineInput::read_rest(char* buffer, std::size_t capacity) {
  // The line feed a typed line may still own is looked at in the buffer.
  if (begin_ == end_ && line_feed_may_follow_ && !at_end_ && !failed_) refill();
  if (begin_ == end_) {
    if (failed_) return ReadResult::failed(error_);
    return at_end_ ? ReadResult::end() : source_.read(buffer, capacity);
  }
  std::size_t n = std::min(capacity, end_ - begin_);
  std::memcpy(buffer, buffer_.get() + begin_, n);
  begin_ += n;
  return ReadResult::bytes(n);
}

void LineInput::discard() {
  begin_ = end_ = searched_ = window_ = 0;
  feeds_ = 0;
  at_end_ = failed_ = line_feed_may_follow_ = return_may_follow_ = false;
  error_ = {};
}

void LineInput::discard_and_shrink() {
  discard();
  if (capacity_ == block_) return;
  buffer_.reset();  // first, so that the smaller one fits where it stood
  capacity_ = 0;
  buffer_ = new_buffer(block_);
  capacity_ = block_;
}

void LineInput::give_back_buffer() {
  discard();
  buffer_.reset();
  capacity_ = 0;
}

void LineInput::remake_buffer() {
  buffer_ = new_buffer(block_);
  capacity_ = block_;
}

bool LineInput::refill() {
  // Only called with every line feed found handed out: nothing before
  // begin_ is needed any more.
  std::size_t unread = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, unread);
    searched_ -= begin_;
    begin_ = 0;
    end_ = unread;
  }
  if (end_ == capacity_) {
    if (before_growing_ != nullptr) before_growing_->before_growing();
    std::unique_ptr<char[]> larger;
    try {
      larger = new_buffer(capacity_ * 2);
    } catch (const std::bad_alloc&) {
      // A line longer than the memory the process may have.
      failed_ = true;
      error_ = quorvale::Status::out_of_memory();
      return false;
    }
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }
  ReadResult got = source_.read(buffer_.get() + end_, capacity_ - end_);
  if (!got.status.ok()) {
    failed_ = true;
    error_ = got.status;
    return false;
  }
  if (got.count == 0) {
    at_end_ = true;
    return false;
  }
  if (line_feed_may_follow_) {
    line_feed_may_follow_ = false;
    // Set only while nothing is buffered: this is the byte after the CR.
    QUORVALE_CHECK(begin_ == end_);
    if (buffer_[end_] == '\n') searched_ = ++begin_;
  }
  end_ += got.count;
  return true;
}

}  // namespace quorvale
