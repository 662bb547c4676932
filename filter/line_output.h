// Buffered output that gathers pieces: text written into its own buffer, and
// runs of bytes borrowed from the caller (mostly lines passed through from the
// input buffer), which are handed to the sink without being copied.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "filter/byte_io.h"

namespace quorvale {

class LineOutput {
 public:
  static constexpr std::size_t kBlock = 1 << 18;
  static constexpr std::size_t kPieces = 1024;

  explicit LineOutput(ByteSink& sink, std::size_t block = kBlock);

  // Copies `text` into the buffer.
  void put(std::string_view text);
  void put(char c);

  // Queues `bytes` to be written as they are. REQUIRES: they stay unchanged
  // until the next flush(). Bytes that continue the run queued last join it.
  void put_borrowed(std::string_view bytes);

  // Writes everything queued. Returns false once any write has failed; after
  // a failure nothing more is written and error() holds the system's code.
  bool flush();

  bool failed() const { return failed_; }
  int error() const { return error_; }
  // Forgets an earlier failure (the descriptor now leads somewhere else).
  void clear_failure() { failed_ = false; error_ = 0; }

 private:
  // Room for `size` more bytes in the buffer; flushes when it is short.
  char* reserve(std::size_t size);
  void add_piece(const char* data, std::size_t size, bool borrowed);

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  Piece pieces_[kPieces];
  std::size_t piece_count_ = 0;
  bool last_borrowed_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace quorvale
