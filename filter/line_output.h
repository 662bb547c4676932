// Buffered output that gathers pieces: text written into its own buffer, and
// runs of bytes borrowed from the caller (mostly lines passed through from the
// input buffer), which are handed to the sink without being copied when they
// are long enough to be worth a piece of their own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include "filter/byte_io.h"

namespace quorvale {

class LineOutput {
 public:
  static constexpr std::size_t kBlock = 1 << 18;
  static constexpr std::size_t kPieces = 1024;
  // A borrowed run shorter than this is copied into the buffer: the system
  // takes one large piece much faster than many small ones.
  static constexpr std::size_t kShortestBorrowed = 4096;

  explicit LineOutput(ByteSink& sink, std::size_t block = kBlock);

  // Copies `text` into the buffer.
  void put(std::string_view text) {
    if (run_size_ == 0 && text.size() <= capacity_ - used_) {
      std::copy(text.begin(), text.end(), buffer_.get() + used_);
      used_ += text.size();
    } else {
      put_slowly(text);
    }
  }
  void put(char c) { put(std::string_view(&c, 1)); }

  // Queues `bytes` to be written as they are. REQUIRES: they stay unchanged
  // until the next flush(). Bytes that continue the run queued last join it.
  void put_borrowed(std::string_view bytes) {
    if (bytes.empty()) return;
    if (run_size_ > 0 && run_ + run_size_ == bytes.data()) {
      run_size_ += bytes.size();
    } else {
      close_run();
      run_ = bytes.data();
      run_size_ = bytes.size();
    }
  }

  // Writes everything queued. Returns false once any write has failed; after
  // a failure nothing more is written and error() holds the system's code.
  bool flush();

  bool failed() const { return failed_; }
  int error() const { return error_; }
  // Forgets an earlier failure (the descriptor now leads somewhere else).
  void clear_failure() { failed_ = false; error_ = 0; }

 private:
  // put() when the text does not simply go on in the buffer.
  void put_slowly(std::string_view text);
  // Copies into the buffer, flushing first when it is short of room.
  // REQUIRES: size <= capacity_.
  void copy(const char* data, std::size_t size);
  // Queues the borrowed run still open: copied when short, else as a piece.
  void close_run();
  // Queues a borrowed piece after the text copied so far.
  void add_borrowed_piece(const char* data, std::size_t size);

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::size_t copied_from_ = 0;  // start of the copied text not yet a piece
  Piece pieces_[kPieces];
  std::size_t piece_count_ = 0;
  const char* run_ = nullptr;  // the borrowed run still growing
  std::size_t run_size_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace quorvale
