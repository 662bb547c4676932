// Line ends of old and odd programs made plain: a source that reads another
// and turns every carriage return, line feed, CR LF and LF CR into one line
// feed, so that the line input needs to know only the line feed.
#pragma once

#include "filter/byte_io.h"

namespace quorvale {

class LineEndSource final : public ByteSource {
 public:
  explicit LineEndSource(ByteSource& source) : source_(source) {}

  // Reads like `source`, with the line ends made line feeds in place; a pair
  // split between two reads still counts once. Never returns 0 before the
  // end of `source`.
  ReadResult read(char* buffer, std::size_t capacity) override;
  void call_before_waiting(BeforeWaiting* hook) override {
    source_.call_before_waiting(hook);
  }

 private:
  ByteSource& source_;
  // The byte that would complete the pair begun by the last byte read (LF
  // after a CR, CR after an LF), when that byte was a line end.
  char partner_ = 0;
  bool pair_open_ = false;
};

}  // namespace quorvale
