// The filter over input of any form it reads: 8-bit or UTF-16 text, with
// any of the line ends. The layers that make the input plain bytes with line
// feeds, and the output the input's encoding again, are chosen here once, so
// the record loop never learns of encodings.
#pragma once

#include <cstddef>

#include "filter/byte_io.h"
#include "filter/line_input.h"
#include "filter/line_output.h"
#include "filter/record_loop.h"
#include "filter/text_form.h"

namespace quorvale {

// The rest of a line input, as a source for the layers that take it over.
class RestOfInput final : public ByteSource {
 public:
  explicit RestOfInput(LineInput& in) : in_(in) {}
  ReadResult read(char* buffer, std::size_t capacity) override {
    return in_.read_rest(buffer, capacity);
  }
  void call_before_waiting(BeforeWaiting* hook) override {
    in_.call_before_waiting(hook);
  }

 private:
  LineInput& in_;
};

// Filters the rest of `in` onto `out` in the form the first bytes of that
// rest say (see detect_text_form), its lines ended as output_line_end()
// says for the input's first line end (`out` keeps that line end). Plain
// 8-bit text is read through `in` and written through `out` themselves; any
// other form through layers that take over the rest of `in` and `out`'s
// sink, and `out` is flushed first.
// Results as run_filter's; the parser's messages go among the output, or to
// `messages` when it is not null. The layers' own line input and output take
// blocks of the sizes given. Before any read that may wait for data (see
// ByteSource::call_before_waiting), everything written so far but the held
// line is pushed out through every layer, and `messages` flushed.
FilterResult run_filter_any_form(LineInput& in, LineOutput& out,
                                 std::size_t in_block = LineInput::kBlock,
                                 std::size_t out_block = LineOutput::kBlock,
                                 MessageWriter* messages = nullptr);

// The form of the rest of `in`, decided from as few bytes as tell it.
TextForm detect_text_form(LineInput& in);

// Filters `source`, text of form `form` from its first byte on, onto `sink`
// in the same encoding, its lines ended as output_line_end() says for
// `form`'s line end, and writes everything out. Results as run_filter's.
// A UTF-16 input's odd last byte is written last, as it came. What is
// written shows before any read that may wait, as above. The messages' lines
// are the decoded text: UTF-16 comes to `messages` as UTF-8.
FilterResult run_filter_in_form(TextForm form, ByteSource& source,
                                ByteSink& sink,
                                std::size_t in_block = LineInput::kBlock,
                                std::size_t out_block = LineOutput::kBlock,
                                MessageWriter* messages = nullptr);

}  // namespace quorvale
