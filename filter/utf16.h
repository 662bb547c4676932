// UTF-16 text for a core that reads and writes bytes. Utf16Source turns each
// code unit into bytes of its own: a unit below 0x80 into that ASCII byte,
// every other unit (a lone surrogate too) into the two or three bytes that
// UTF-8 gives its value, so the parser and the rules, which act only on ASCII
// bytes, see the text as it is. Utf16Sink turns those bytes back into the
// same units, so a line no rule touches comes out as exactly its input units.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "filter/byte_io.h"

namespace quorvale {

class Utf16Source final : public ByteSource {
 public:
  Utf16Source(ByteSource& source, bool big_endian);

  // Reads like `source`, decoded. A last byte that makes no whole unit is
  // kept back: see odd_last_byte().
  ReadResult read(char* buffer, std::size_t capacity) override;
  void call_before_waiting(BeforeWaiting* hook) override {
    source_.call_before_waiting(hook);
  }

  // After the end of input: the input's last byte when their count was odd,
  // else empty. The view lives as long as this source.
  std::string_view odd_last_byte() const {
    return {raw_.get(), ended_ ? raw_size_ : 0};
  }

 private:
  static constexpr std::size_t kRaw = 1 << 16;

  ByteSource& source_;
  bool big_endian_;
  std::unique_ptr<char[]> raw_;  // bytes read, at most one left undecoded
  std::size_t raw_size_ = 0;
  std::unique_ptr<char[]> decoded_;
  std::size_t decoded_begin_ = 0;
  std::size_t decoded_end_ = 0;
  bool ended_ = false;
};

// The bytes Utf16Source made of some text, as UTF-8 for a reader: a pair of
// surrogates, which it decodes a unit at a time, becomes the one character
// the pair stands for, and a lone surrogate the replacement character
// U+FFFD; every other byte stays. Returns `decoded` itself when it holds no
// surrogate, else `room`, filled.
std::string_view utf8_text(std::string_view decoded, std::string& room);

class Utf16Sink final : public ByteSink {
 public:
  Utf16Sink(ByteSink& sink, bool big_endian);

  // Encodes the bytes as Utf16Source decodes them and writes the units to
  // `sink`. A sequence may be split between calls. A byte that starts no
  // sequence, or one cut short, is written as the unit of its value.
  // Returns the failure of `sink` when it fails.
  Status write(const char* data, std::size_t size) override;

  // Each write goes out whole (a sequence still open stays open): only the
  // sink behind is flushed.
  Status flush() override { return sink_.flush(); }

  // Writes a sequence still open as single bytes' units, then `raw_tail`
  // exactly as it is. Returns the failure of `sink` when it fails.
  Status finish(std::string_view raw_tail);

 private:
  static constexpr std::size_t kUnits = 1 << 15;

  // Encodes into the buffer of units, writing it out whenever it is full.
  Status encode(const char* data, std::size_t size);
  // Appends one unit, writing the buffer out when it is full.
  Status put_unit(unsigned unit);
  Status flush_units();
  // Writes the bytes of the open sequence one unit each.
  Status put_open_bytes();

  ByteSink& sink_;
  bool big_endian_;
  std::unique_ptr<char[]> units_;
  std::size_t used_ = 0;  // bytes of units_ in use
  unsigned open_ = 0;     // the bits of the sequence begun so far
  unsigned char open_bytes_[3] = {};
  std::size_t open_size_ = 0;
  std::size_t open_needs_ = 0;  // its bytes still to come
};

}  // namespace quorvale
