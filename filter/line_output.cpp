#include "filter/line_output.h"

#include <cstring>

namespace quorvale {

LineOutput::LineOutput(ByteSink& sink, std::size_t block)
    : sink_(sink), capacity_(block), buffer_(new char[block]) {}

void LineOutput::add_borrowed_piece(const char* data, std::size_t size) {
  // Slots for the copied text before the piece, the piece, and the copied
  // text after it, which flush() queues.
  if (piece_count_ + 3 > kPieces) flush();
  if (used_ > copied_from_) {
    pieces_[piece_count_++] =
        Piece{buffer_.get() + copied_from_, used_ - copied_from_};
    copied_from_ = used_;
  }
  pieces_[piece_count_++] = Piece{data, size};
}

void LineOutput::copy(const char* data, std::size_t size) {
  if (capacity_ - used_ < size) flush();
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
}

void LineOutput::close_run() {
  if (run_size_ == 0) return;
  std::size_t size = run_size_;
  run_size_ = 0;
  if (size < kShortestBorrowed && size <= capacity_) {
    copy(run_, size);
  } else {
    add_borrowed_piece(run_, size);
  }
}

void LineOutput::put_slowly(std::string_view text) {
  close_run();
  if (text.size() > capacity_) {
    // Too large for the buffer: write it out at once, after what is queued.
    add_borrowed_piece(text.data(), text.size());
    flush();
    return;
  }
  copy(text.data(), text.size());
}

bool LineOutput::flush() {
  // After a failure nothing is written, and the bytes of an open borrowed
  // run may be gone by now (the process flushes once more on its way out).
  if (failed_) run_size_ = 0;
  close_run();
  if (used_ > copied_from_) {
    pieces_[piece_count_++] =
        Piece{buffer_.get() + copied_from_, used_ - copied_from_};
  }
  if (piece_count_ > 0 && !failed_) {
    if (!sink_.write(pieces_, piece_count_, error_)) failed_ = true;
  }
  piece_count_ = 0;
  used_ = copied_from_ = 0;
  return !failed_;
}

}  // namespace quorvale
