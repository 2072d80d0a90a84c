#include "client/buffer_bytes.h"

#include <cstring>

#include "client/utf8.h"

namespace nds {

namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // a byte that is not UTF-8 travels as U+DC80..U+DCFF

std::size_t Padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The code point that starts at text[*at], advancing *at; a byte that does
// not begin a well-formed sequence comes back escaped, so every text round-trips.
char32_t NextCodePoint(std::string_view text, std::size_t* at) {
  char32_t value = 0;
  if (DecodeUtf8(text, at, &value)) return value;
  return kEscapeBase + static_cast<unsigned char>(text[(*at)++]);
}

// AppendUtf8, with an escaped byte put back as the byte it stood for.
void AppendUnescaped(char32_t value, std::string* text) {
  if (value >= kEscapeBase + 0x80 && value <= kEscapeBase + 0xFF) {
    text->push_back(static_cast<char>(value - kEscapeBase));
  } else {
    AppendUtf8(value, text);
  }
}

std::size_t Utf16Count(std::string_view utf8) {
  // Names are mostly ASCII: one byte, one unit.
  unsigned char seen = 0;
  for (const char c : utf8) seen |= static_cast<unsigned char>(c);
  if (seen < 0x80) return utf8.size();
  std::size_t units = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      ++units;
    } else {
      units += NextCodePoint(utf8, &at) < 0x10000 ? 1 : 2;
    }
  }
  return units;
}

}  // namespace

std::size_t EncodedNameSize(std::string_view utf8) {
  return 4 + Padded(2 * (Utf16Count(utf8) + 1));
}

void PatchU32(std::vector<std::uint8_t>* bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteWriter::U32(std::uint32_t value) {
  const std::size_t start = bytes_->size();
  bytes_->resize(start + 4);
  PatchU32(bytes_, start, value);
}

void ByteWriter::Name(std::string_view utf8) {
  // Each byte of UTF-8 gives at most one UTF-16 unit: room for them all, the
  // terminator and padding, all zero, then cut to what the units took.
  const std::size_t start = bytes_->size();
  bytes_->resize(start + 4 + Padded(2 * (utf8.size() + 1)));
  std::uint8_t* const units = bytes_->data() + start + 4;
  std::uint8_t* out = units;
  const auto put = [&out](char32_t unit) {
    *out++ = static_cast<std::uint8_t>(unit);
    *out++ = static_cast<std::uint8_t>(unit >> 8);
  };
  // Names are mostly ASCII: one byte, one unit whose high byte stays zero.
  const char* const text = utf8.data();
  const std::size_t size = utf8.size();
  std::size_t ascii = 0;
  for (; ascii < size && static_cast<unsigned char>(text[ascii]) < 0x80; ++ascii) {
    units[2 * ascii] = static_cast<std::uint8_t>(text[ascii]);
  }
  out += 2 * ascii;
  for (std::size_t at = ascii; at < size;) {
    const char32_t value = NextCodePoint(utf8, &at);
    if (value < 0x10000) {
      put(value);
    } else {
      put(0xD800 + ((value - 0x10000) >> 10));
      put(0xDC00 + ((value - 0x10000) & 0x3FF));
    }
  }
  const auto length = static_cast<std::size_t>(out - units) + 2;  // the terminator included
  bytes_->resize(start + 4 + Padded(length));
  PatchU32(bytes_, start, static_cast<std::uint32_t>(length));
}

std::size_t ByteWriter::PatchLength(std::size_t start) {
  const std::size_t length = bytes_->size() - start;
  PatchU32(bytes_, start, static_cast<std::uint32_t>(length));
  return length;
}

void ByteWriter::Raw(const std::uint8_t* data, std::size_t n) {
  bytes_->insert(bytes_->end(), data, data + n);
}

bool ByteReader::U32(std::uint32_t* value) {
  if (bytes_.size() < 4 || pos_ > bytes_.size() - 4) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i) *value |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
  pos_ += 4;
  return true;
}

bool ByteReader::Name(std::string* utf8) {
  std::uint32_t length = 0;
  if (!U32(&length) || length < 2 || length % 2 != 0) return false;
  const std::size_t room = Padded(length);
  if (room > bytes_.size() - pos_) return false;
  const std::size_t units = length / 2 - 1;
  const auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(bytes_[pos_ + 2 * i] | (bytes_[pos_ + 2 * i + 1] << 8));
  };
  // Names are mostly ASCII: one unit, one byte, written in place.
  std::size_t i = 0;
  utf8->resize(units);
  const std::uint8_t* in = bytes_.data() + pos_;
  char* out = utf8->data();
  for (; i < units && in[2 * i + 1] == 0 && in[2 * i] < 0x80; ++i) {
    out[i] = static_cast<char>(in[2 * i]);
  }
  utf8->resize(i);
  for (; i < units; ++i) {
    char32_t value = unit(i);
    if (value >= 0xD800 && value < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) < 0xE000) {
      value = 0x10000 + ((value - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    AppendUnescaped(value, utf8);
  }
  pos_ += room;
  return true;
}

bool ByteReader::Raw(std::uint8_t* data, std::size_t n) {
  if (n > bytes_.size() - pos_) return false;
  std::memcpy(data, bytes_.data() + pos_, n);
  pos_ += n;
  return true;
}

}  // namespace nds
