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

void LineOutput::put(std::string_view text) {
  if (text.empty()) return;
  if (text.size() > capacity_) {
    // Too large for the buffer: write it out at once, after what is queued.
    add_piece(text.data(), text.size(), true);
    flush();
    return;
  }
  char* at = reserve(text.size());
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  add_piece(at, text.size(), false);
}

void LineOutput::put(char c) {
  char* at = reserve(1);
  *at = c;
  ++used_;
  add_piece(at, 1, false);
}

void LineOutput::put_borrowed(std::string_view bytes) {
  if (!bytes.empty()) add_piece(bytes.data(), bytes.size(), true);
}

bool LineOutput::flush() {
  if (piece_count_ > 0 && !failed_) {
    if (!sink_.write(pieces_, piece_count_, error_)) failed_ = true;
  }
  piece_count_ = 0;
  used_ = 0;
  return !failed_;
}

}  // namespace quorvale
