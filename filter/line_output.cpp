#include "filter/line_output.h"

#include <cstring>

namespace quorvale {

LineOutput::LineOutput(ByteSink& sink, std::size_t block)
    : sink_(sink), capacity_(block), buffer_(new char[block]) {}

void LineOutput::add_piece(const char* data, std::size_t size, bool borrowed) {
  if (piece_count_ > 0 && last_borrowed_ == borrowed) {
    Piece& last = pieces_[piece_count_ - 1];
    if (last.data + last.size == data) {
      last.size += size;
      return;
    }
  }
  if (piece_count_ == kPieces) flush();
  pieces_[piece_count_++] = Piece{data, size};
  last_borrowed_ = borrowed;
}

char* LineOutput::reserve(std::size_t size) {
  // A free piece slot too, so that adding the piece cannot flush the bytes
  // just copied in.
  if (capacity_ - used_ < size || piece_count_ == kPieces) flush();
  return buffer_.get() + used_;
}

void LineOutput::copy(const char* data, std::size_t size) {
  char* at = reserve(size);
  std::memcpy(at, data, size);
  used_ += size;
  add_piece(at, size, false);
}

void LineOutput::close_run() {
  if (run_size_ == 0) return;
  std::size_t size = run_size_;
  run_size_ = 0;
  if (size < kShortestBorrowed && size <= capacity_) {
    copy(run_, size);
  } else {
    add_piece(run_, size, true);
  }
}

void LineOutput::put(std::string_view text) {
  if (text.empty()) return;
  close_run();
  if (text.size() > capacity_) {
    // Too large for the buffer: write it out at once, after what is queued.
    add_piece(text.data(), text.size(), true);
    flush();
    return;
  }
  copy(text.data(), text.size());
}

void LineOutput::put(char c) {
  close_run();
  char* at = reserve(1);
  *at = c;
  ++used_;
  add_piece(at, 1, false);
}

bool LineOutput::flush() {
  // After a failure nothing is written, and the bytes of an open borrowed
  // run may be gone by now (the process flushes once more on its way out).
  if (failed_) run_size_ = 0;
  close_run();
  if (piece_count_ > 0 && !failed_) {
    if (!sink_.write(pieces_, piece_count_, error_)) failed_ = true;
  }
  piece_count_ = 0;
  used_ = 0;
  return !failed_;
}

}  // namespace quorvale
