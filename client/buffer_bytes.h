// The bytes inside a request or result buffer, in this client's own
// encoding, and the reader and writer of them.
//
// Request buffer (bound to a verb by NWDSInitBuf):
//   u32 item count: names for verbs 12, 15 and 16; item groups for verb 14
//   verbs 12, 15, 16: that many names
//   verb 14: that many groups, each a u32 name count and the names
// Result buffer (filled by a schema read):
//   u32 kind (attributes or classes), u32 info type, u32 definition count,
//   then per definition a u32 entry length (the whole entry, this field
//   included) and the entry: its name, then with full information
//   attributes: u32 flags, syntax, lower, upper, identifier length, 32 bytes
//   classes:    u32 flags, identifier length, 32 bytes, then five lists,
//               each a u32 name count and the names
// A name is a u32 byte length (terminator included), the name in UTF-16LE, a
// zero code unit, and padding to the next multiple of 4. A stored byte that is
// not UTF-8 travels as U+DC80..U+DCFF and comes back as the same byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/nwclient.h"

namespace nds {

inline constexpr std::uint32_t kResultAttrs = 1;
inline constexpr std::uint32_t kResultClasses = 2;
inline constexpr std::size_t kIdentifierField = 32;  // fixed room for an identifier

// Appends to and reads from a byte vector; every access is bounds-checked.
class ByteWriter {
 public:
  ByteWriter(std::vector<std::uint8_t>* bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}
  bool Fits(std::size_t n) const { return bytes_->size() + n <= limit_; }
  std::size_t size() const { return bytes_->size(); }
  void U32(std::uint32_t value);
  void Name(std::string_view utf8);
  // Sets the u32 at start to the bytes written from start on; returns them.
  std::size_t PatchLength(std::size_t start);
  void Raw(const std::uint8_t* data, std::size_t n);

 private:
  std::vector<std::uint8_t>* bytes_;
  std::size_t limit_;
};

class ByteReader {
 public:
  ByteReader(const std::vector<std::uint8_t>& bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}
  bool U32(std::uint32_t* value);
  bool Name(std::string* utf8);
  bool Raw(std::uint8_t* data, std::size_t n);
  std::size_t pos() const { return pos_; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_;
};

// Bytes a name takes in a buffer.
std::size_t EncodedNameSize(std::string_view utf8);
// Overwrites the u32 at offset.
void PatchU32(std::vector<std::uint8_t>* bytes, std::size_t offset, std::uint32_t value);

}  // namespace nds
