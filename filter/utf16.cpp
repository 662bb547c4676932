/*
 * Converts between UTF-16 bytes and a per-unit byte encoding of one to three bytes, in both
 * directions, and joins surrogate pairs for display. The source reads raw bytes, decodes all whole
 * units into a second buffer and hands that out piecemeal before it reads again. The sink gathers
 * units in a buffer, carrying a half-received sequence from one write to the next, so finish() has
 * to come last to release it.
 */
#include "filter/utf16.h"

#include <algorithm>
#include <cstring>

namespace quorvale {

// A unit is two raw bytes and decodes to at most three, so the second buffer holds kRaw / 2 * 3
// bytes and a full raw buffer can't overrun it.
Utf16Source::Utf16Source(ByteSource& source, bool big_endian)
    : source_(source),
      big_endian_(big_endian),
      raw_(new char[kRaw]),
      decoded_(new char[kRaw / 2 * 3]) {}

ReadResult Utf16Source::read(char* buffer, std::size_t capacity) {
  // Loops because a read of a single byte may complete no unit; returning zero bytes then would
  // look like the end of input.
  while (decoded_begin_ == decoded_end_) {
    if (ended_) return ReadResult::end();
    ReadResult got = source_.read(raw_.get() + raw_size_, kRaw - raw_size_);
    if (!got.status.ok()) return got;
    if (got.count == 0) {
      // raw_size_ stays 0 or 1 here, which is what odd_last_byte() reports once ended_ is set.
      ended_ = true;
      return got;
    }
    raw_size_ += got.count;
    const auto* raw = reinterpret_cast<const unsigned char*>(raw_.get());
    auto* out = reinterpret_cast<unsigned char*>(decoded_.get());
    std::size_t units = raw_size_ / 2;
    std::size_t n = 0;
    for (std::size_t i = 0; i < units; ++i) {
      unsigned first = raw[2 * i], second = raw[2 * i + 1];
      unsigned unit = big_endian_ ? first << 8 | second : second << 8 | first;
      if (unit < 0x80) {
        out[n++] = static_cast<unsigned char>(unit);
      } else if (unit < 0x800) {
        out[n++] = static_cast<unsigned char>(0xC0 | unit >> 6);
        out[n++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      } else {
        // For example, unit 0x20AC becomes E2 82 AC.
        out[n++] = static_cast<unsigned char>(0xE0 | unit >> 12);
        out[n++] = static_cast<unsigned char>(0x80 | (unit >> 6 & 0x3F));
        out[n++] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
      }
    }
    // An odd byte waits at the front for the byte that completes its unit.
    if (raw_size_ % 2 != 0) raw_[0] = raw_[raw_size_ - 1];
    raw_size_ %= 2;
    decoded_begin_ = 0;
    decoded_end_ = n;
  }
  std::size_t n = std::min(capacity, decoded_end_ - decoded_begin_);
  std::memcpy(buffer, decoded_.get() + decoded_begin_, n);
  decoded_begin_ += n;
  return ReadResult::bytes(n);
}

Utf16Sink::Utf16Sink(ByteSink& sink, bool big_endian)
    : sink_(sink), big_endian_(big_endian), units_(new char[kUnits]) {}

Status Utf16Sink::flush_units() {
  std::size_t size = used_;
  // Reset before the write, so units that the sink refused are not sent again by a later flush.
  used_ = 0;
  return size == 0 ? Status() : sink_.write(units_.get(), size);
}

Status Utf16Sink::put_unit(unsigned unit) {
  // The equality test suffices because kUnits is even and used_ grows by two.
  if (used_ == kUnits) {
    Status flushed = flush_units();
    if (!flushed.ok()) return flushed;
  }
  char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit);
  units_[used_++] = big_endian_ ? high : low;
  units_[used_++] = big_endian_ ? low : high;
  return {};
}

Status Utf16Sink::put_open_bytes() {
  std::size_t size = open_size_;
  open_size_ = open_needs_ = 0;
  for (std::size_t i = 0; i < size; ++i) {
    Status put = put_unit(open_bytes_[i]);
    if (!put.ok()) return put;
  }
  return {};
}

Status Utf16Sink::encode(const char* data, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    unsigned byte = bytes[i];
    if (open_needs_ > 0) {
      if ((byte & 0xC0) == 0x80) {
        open_ = open_ << 6 | (byte & 0x3F);
        open_bytes_[open_size_++] = static_cast<unsigned char>(byte);
        if (--open_needs_ == 0) {
          open_size_ = 0;
          Status put = put_unit(open_);
          if (!put.ok()) return put;
        }
        continue;
      }
      // The sequence was cut short: its bytes go out singly, then the current byte is handled
      // afresh below and may open a new one. E2 82 41 gives the units 00E2, 0082 and 0041.
      Status put = put_open_bytes();
      if (!put.ok()) return put;
    }
    if (byte >= 0xC0 && byte < 0xF0) {
      open_needs_ = byte < 0xE0 ? 1 : 2;
      open_ = byte & (byte < 0xE0 ? 0x1F : 0x0F);
      open_bytes_[0] = static_cast<unsigned char>(byte);
      open_size_ = 1;
    } else if (Status put = put_unit(byte); !put.ok()) {
      return put;
    }
  }
  return {};
}

Status Utf16Sink::write(const char* data, std::size_t size) {
  Status encoded = encode(data, size);
  return encoded.ok() ? flush_units() : encoded;
}

Status Utf16Sink::finish(std::string_view raw_tail) {
  Status put = put_open_bytes();
  // The buffered units must leave before the raw tail, which bypasses the buffer.
  if (put.ok()) put = flush_units();
  if (!put.ok() || raw_tail.empty()) return put;
  return sink_.write(raw_tail.data(), raw_tail.size());
}

namespace {

// A surrogate's value from its three bytes as decoded (ED, A0 to BF, a
// continuation byte), or 0 when they are none.
unsigned surrogate_at(std::string_view text, std::size_t at) {
  if (text.size() - at < 3 || text[at] != '\xED') return 0;
  auto second = static_cast<unsigned char>(text[at + 1]);
  auto third = static_cast<unsigned char>(text[at + 2]);
  // ED followed by 80 to 9F encodes the ordinary characters U+D000 to U+D7FF.
  if (second < 0xA0 || second > 0xBF) return 0;
  return 0xD000u | (second & 0x3Fu) << 6 | (third & 0x3Fu);
}

}  // namespace

// `decoded` must not view `room`, which is overwritten while `decoded` is still being read.
std::string_view utf8_text(std::string_view decoded, std::string& room) {
  std::size_t at = decoded.find('\xED');
  while (at != std::string_view::npos && surrogate_at(decoded, at) == 0)
    at = decoded.find('\xED', at + 1);
  if (at == std::string_view::npos) return decoded;
  room.assign(decoded.substr(0, at));
  while (at < decoded.size()) {
    unsigned high = surrogate_at(decoded, at);
    if (high == 0) {
      room += decoded[at++];
      continue;
    }
    unsigned low = at + 3 < decoded.size() ? surrogate_at(decoded, at + 3) : 0;
    if (high < 0xDC00 && low >= 0xDC00) {
      // ED A0 BD ED B8 80 holds D83D and DE00: 0x10000 + 0xF400 + 0x200 is 0x1F600, written as F0
      // 9F 98 80.
      unsigned value = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
      room += static_cast<char>(0xF0 | value >> 18);
      room += static_cast<char>(0x80 | (value >> 12 & 0x3F));
      room += static_cast<char>(0x80 | (value >> 6 & 0x3F));
      room += static_cast<char>(0x80 | (value & 0x3F));
      at += 6;
    } else {
      room += "\xEF\xBF\xBD";
      at += 3;
    }
  }
  return room;
}

}  // namespace quorvale
