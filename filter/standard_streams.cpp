/*
 * Keeps one set of streams for the whole process and writes error text directly to descriptor 2.
 */
#include "filter/standard_streams.h"

namespace quorvale {

StandardStreams& standard_streams() {
  static StandardStreams streams;
  return streams;
}

void write_standard_error(std::string_view text) {
  Piece piece{text.data(), text.size()};
  int error = 0;
  platform::write_all(2, &piece, 1, error);
}

}  // namespace quorvale
