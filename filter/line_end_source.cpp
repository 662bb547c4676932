#include "filter/line_end_source.h"

namespace quorvale {

ReadResult LineEndSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    ReadResult got = source_.read(buffer, capacity);
    if (got.count == 0) return got;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < got.count; ++i) {
      char c = buffer[i];
      if (pair_open_ && c == partner_) {
        pair_open_ = false;  // the second byte of CR LF or LF CR
        continue;
      }
      if (c == '\r' || c == '\n') {
        partner_ = c == '\r' ? '\n' : '\r';
        pair_open_ = true;
        c = '\n';
      } else {
        pair_open_ = false;
      }
      buffer[kept++] = c;
    }
    // A read that held only the end of a pair gave nothing: read on.
    if (kept > 0) return ReadResult::bytes(kept);
  }
}

}  // namespace quorvale
