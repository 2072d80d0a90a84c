#include "client/buffer.h"

#include <cstring>

namespace nds {

namespace {

std::size_t Padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

std::size_t EncodedNameSize(std::string_view utf8) { return 4 + Padded(utf8.size() + 1); }

void PatchU32(std::vector<std::uint8_t>* bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void ByteWriter::U32(std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes_->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void ByteWriter::Name(std::string_view utf8) {
  U32(static_cast<std::uint32_t>(utf8.size() + 1));
  bytes_->insert(bytes_->end(), utf8.begin(), utf8.end());
  const std::size_t zeros = Padded(utf8.size() + 1) - utf8.size();
  bytes_->insert(bytes_->end(), zeros, 0);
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
  if (!U32(&length) || length == 0) return false;
  const std::size_t room = Padded(length);
  if (room > bytes_.size() - pos_) return false;
  utf8->assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length - 1);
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
