#include "filter/line_output.h"

#include <algorithm>
#include <cstring>

namespace quorvale {

LineOutput::LineOutput(ByteSink& sink, std::size_t block)
    : sink_(sink),
      block_(block),
      capacity_(block),
      buffer_(new char[block]),
      aside_capacity_(std::min(block, kAside)),
      aside_(new char[aside_capacity_]) {}

void LineOutput::put_slowly(std::string_view text) {
  flush();
  if (!holding_ && used_ == 0 && text.size() > capacity_) {
    // Too large for the buffer and nothing waits before it: written at once.
    if (!failed()) error_ = sink_.write(text.data(), text.size());
    written_ += text.size();
    return;
  }
  if (text.size() > capacity_ - used_) grow(used_ + text.size());
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

void LineOutput::put_lines(std::string_view text) {
  for (std::size_t feed; (feed = text.find('\n')) != std::string_view::npos;) {
    put(text.substr(0, feed));
    end_line();
    text.remove_prefix(feed + 1);
  }
  put(text);
}

void LineOutput::move_ahead() {
  char* data = buffer_.get();
  std::size_t size = used_ - ahead_;
  std::size_t held = ahead_ - held_;
  if (aside_used_ == 0 && held <= size) {
    // A held line no longer than the text: moving both costs little. A
    // short one (the common case) waits on the stack meanwhile.
    char line[256];
    if (held <= sizeof line) {
      std::memcpy(line, data + held_, held);
      std::memmove(data + held_, data + ahead_, size);
      std::memcpy(data + held_ + size, line, held);
    } else {
      std::rotate(data + held_, data + ahead_, data + used_);
    }
    held_ += size;
    return;
  }
  const char* text = data + ahead_;
  used_ = ahead_;
  if (size > aside_capacity_ - aside_used_) {
    // What goes before the held line goes out now; the held line moves to
    // the front of the buffer, where the text does not reach.
    if (!flush()) return;
    if (size > aside_capacity_) {
      error_ = sink_.write(text, size);
      written_ += size;
      if (failed()) flush();  // drops what waits
      return;
    }
  }
  std::memcpy(aside_.get() + aside_used_, text, size);
  aside_used_ += size;
}

void LineOutput::drop_held() {
  if (!holding_) return;
  std::size_t aside = aside_used_;
  used_ = held_;
  holding_ = false;
  aside_used_ = 0;
  // The aside buffer is not written by put() while nothing is held.
  if (aside != 0) put(std::string_view(aside_.get(), aside));
}

void LineOutput::put_aside_back() {
  if (aside_used_ > capacity_ - used_) {
    flush();  // the text set aside goes out, and the held line after it
    return;
  }
  char* data = buffer_.get();
  std::memmove(data + held_ + aside_used_, data + held_, used_ - held_);
  std::memcpy(data + held_, aside_.get(), aside_used_);
  held_ += aside_used_;
  used_ += aside_used_;
  aside_used_ = 0;
}

void LineOutput::discard_and_shrink() {
  discard();
  if (capacity_ == block_) return;
  buffer_.reset();  // first, so that the smaller one fits where it stood
  capacity_ = 0;
  buffer_.reset(new char[block_]);
  capacity_ = block_;
}

void LineOutput::give_back_buffer() {
  discard();
  buffer_.reset();
  capacity_ = 0;
}

void LineOutput::remake_buffer() {
  buffer_.reset(new char[block_]);
  capacity_ = block_;
}

void LineOutput::grow(std::size_t size) {
  std::size_t grown = std::max(capacity_ * 2, size);
  if (before_growing_ != nullptr) before_growing_->before_growing();
  std::unique_ptr<char[]> larger(new char[grown]);
  std::memcpy(larger.get(), buffer_.get(), used_);
  buffer_ = std::move(larger);
  capacity_ = grown;
}

bool LineOutput::push() {
  if (!flush()) return false;
  error_ = sink_.flush();
  if (failed()) flush();  // drops what waits, as after any failed write
  return !failed();
}

bool LineOutput::flush() {
  std::size_t committed = holding_ ? std::min(held_, ahead_) : used_;
  if (!failed() && committed > 0) {
    error_ = sink_.write(buffer_.get(), committed);
    written_ += committed;
  }
  // Text set aside ahead of the held line follows what is committed.
  if (!failed() && aside_used_ > 0) {
    error_ = sink_.write(aside_.get(), aside_used_);
    written_ += aside_used_;
  }
  aside_used_ = 0;
  if (failed()) {
    // Nothing more is written: what waits is dropped.
    used_ = held_ = 0;
    if (ahead_ != kNone) ahead_ = 0;
    holding_ = false;
    return false;
  }
  if (committed == 0) return true;
  std::memmove(buffer_.get(), buffer_.get() + committed, used_ - committed);
  used_ -= committed;
  held_ -= std::min(held_, committed);
  if (ahead_ != kNone) ahead_ -= std::min(ahead_, committed);
  return true;
}

}  // namespace quorvale
