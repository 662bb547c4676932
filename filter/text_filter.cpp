#include "filter/text_filter.h"

#include <optional>
#include <string>

#include "filter/line_end.h"
#include "filter/line_end_source.h"
#include "filter/utf16.h"

namespace quorvale {
namespace {

// While the filter runs, everything it has written but the held line goes
// out before any read that may wait for input: typed at a terminal, or
// written into a pipe by a slow writer, each line's output shows as the next
// line is read, not at the end.
class ShownBeforeWaiting final : public BeforeWaiting {
 public:
  ShownBeforeWaiting(LineInput& in, LineOutput& out, MessageWriter* messages)
      : in_(in), out_(out), messages_(messages) {
    in_.call_before_waiting(this);
  }
  ~ShownBeforeWaiting() { in_.call_before_waiting(nullptr); }
  ShownBeforeWaiting(const ShownBeforeWaiting&) = delete;
  ShownBeforeWaiting& operator=(const ShownBeforeWaiting&) = delete;

  // A failure stays in `out`, which the record loop stops at.
  void before_waiting() override {
    out_.push();
    if (messages_ != nullptr) messages_->flush();
  }

 private:
  LineInput& in_;
  LineOutput& out_;
  MessageWriter* messages_;
};

// The messages apart from the output (on standard error) show a UTF-16
// line as UTF-8 text, its characters beyond the first 65536 included.
class Utf8Messages final : public MessageWriter {
 public:
  explicit Utf8Messages(MessageWriter& messages) : messages_(messages) {}

  void report(Verdict verdict, std::int64_t record,
              std::string_view line) override {
    messages_.report(verdict, record, utf8_text(line, room_));
  }
  void flush() override { messages_.flush(); }

 private:
  MessageWriter& messages_;
  std::string room_;
};

}  // namespace

TextForm detect_text_form(LineInput& in) {
  // The CR that ended the command line with its LF is no part of the input.
  in.take_typed_line_return();
  TextForm form;
  for (std::size_t want = 2;;) {
    std::string_view first = in.peek(want);
    // Fewer bytes than asked for: the input ended (or failed) there.
    if (detect_text_form(first, first.size() < want, form)) return form;
    want = first.size() * 2;
  }
}

FilterResult run_filter_any_form(LineInput& in, LineOutput& out,
                                 std::size_t in_block, std::size_t out_block,
                                 MessageWriter* messages) {
  TextForm form = detect_text_form(in);
  if (form.plain()) {
    out.set_line_end(output_line_end(form.line_end));
    ShownBeforeWaiting shown(in, out, messages);
    return run_filter(in, out, messages);
  }
  if (!out.flush()) return {FilterResult::Outcome::kWriteFailed, out.error()};
  RestOfInput rest(in);
  return run_filter_in_form(form, rest, out.sink(), in_block, out_block,
                            messages);
}

FilterResult run_filter_in_form(TextForm form, ByteSource& source,
                                ByteSink& sink, std::size_t in_block,
                                std::size_t out_block,
                                MessageWriter* messages) {
  bool utf16 = form.encoding != Encoding::kEightBit;
  bool big_endian = form.encoding == Encoding::kUtf16BigEndian;
  std::optional<Utf16Source> decoded;
  std::optional<Utf16Sink> encoded;
  std::optional<Utf8Messages> as_utf8;
  ByteSource* in = &source;
  ByteSink* out = &sink;
  if (utf16) {
    in = &decoded.emplace(source, big_endian);
    out = &encoded.emplace(sink, big_endian);
    if (messages != nullptr) messages = &as_utf8.emplace(*messages);
  }
  std::optional<LineEndSource> line_ends;
  if (form.line_ends == LineEnds::kEvery) in = &line_ends.emplace(*in);

  LineInput lines(*in, in_block);
  LineOutput output(*out, out_block);
  output.set_line_end(output_line_end(form.line_end));
  FilterResult result;
  {
    ShownBeforeWaiting shown(lines, output, messages);
    result = run_filter(lines, output, messages);
  }
  if (utf16 && result.outcome == FilterResult::Outcome::kEnded) {
    Status finished = encoded->finish(decoded->odd_last_byte());
    if (!finished.ok()) result = {FilterResult::Outcome::kWriteFailed, finished};
  }
  return result;
}

}  // namespace quorvale
