#include "filter/text_filter.h"

#include <optional>

#include "filter/line_end_source.h"
#include "filter/utf16.h"

namespace quorvale {

FilterResult run_filter_in_form(TextForm form, ByteSource& source,
                                ByteSink& sink, std::size_t in_block,
                                std::size_t out_block) {
  bool utf16 = form.encoding != Encoding::kEightBit;
  bool big_endian = form.encoding == Encoding::kUtf16BigEndian;
  std::optional<Utf16Source> decoded;
  std::optional<Utf16Sink> encoded;
  ByteSource* in = &source;
  ByteSink* out = &sink;
  if (utf16) {
    in = &decoded.emplace(source, big_endian);
    out = &encoded.emplace(sink, big_endian);
  }
  std::optional<LineEndSource> line_ends;
  if (form.line_ends == LineEnds::kEvery) in = &line_ends.emplace(*in);

  LineInput lines(*in, in_block);
  LineOutput output(*out, out_block);
  FilterResult result = run_filter(lines, output);
  if (utf16 && result.outcome == FilterResult::Outcome::kEnded &&
      !encoded->finish(decoded->odd_last_byte(), result.error)) {
    result.outcome = FilterResult::Outcome::kWriteFailed;
  }
  return result;
}

}  // namespace quorvale
